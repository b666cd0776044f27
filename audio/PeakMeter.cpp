#include "audio/PeakMeter.h"

#include <cmath>

namespace cantiva {

void TPeakMeter::SetSampleRate(int rate) {
  fDecay = rate > 0 ? float(std::pow(0.5, 1.0 / (fHalfLife * rate))) : 1.0f;
}

void TPeakMeter::Process(const float* samples, int frames) {
  // Below about -120 dBFS the hold counts as silence, so a quiet meter settles at 0.
  constexpr float kFloor = 1e-6f;
  for (int ch = 0; ch < 2; ++ch) {
    float peak = fPeak[ch];
    for (int i = 0; i < frames; ++i) {
      peak *= fDecay;
      const float v = std::fabs(samples[2 * i + ch]);
      if (v > peak) peak = v;
    }
    fPeak[ch] = peak < kFloor ? 0.0f : peak;
  }
}

}  // namespace cantiva
