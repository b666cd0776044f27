#include "audio/PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace cantiva {

TPeakLimiter::TPeakLimiter(float threshold) : fThreshold(threshold) {
  SetSampleRate(48000);
  Reset();
}

void TPeakLimiter::SetSampleRate(int rate) {
  fRelease = 1.0f - std::exp(-1.0f / (0.05f * float(std::max(rate, 1))));
}

void TPeakLimiter::Reset() {
  fNeed.fill(1.0f);
  fHeld.fill(1.0f);
  fDelay.fill(0.0f);
  fHeldSum = kWindow;
  fLastHeld = 1.0f;
  fFrame = 0;
  fLastNeedy = -kWindow;
}

void TPeakLimiter::Process(float* samples, int frames) {
  for (int i = 0; i < frames; ++i, ++fFrame) {
    float* s = samples + 2 * i;
    const int slot = int(fFrame % kWindow);
    const float peak = std::max(std::fabs(s[0]), std::fabs(s[1]));
    const float need = peak > fThreshold ? fThreshold / peak : 1.0f;
    fNeed[slot] = need;
    if (need < 1.0f) fLastNeedy = fFrame;
    // The least gain of the window ending here covers the frame leaving the
    // delay line now; averaging such minima over a window keeps it covered.
    float least = 1.0f;
    if (fFrame - fLastNeedy < kWindow) least = *std::min_element(fNeed.begin(), fNeed.end());
    const float held =
        least < fLastHeld ? least : fLastHeld + (least - fLastHeld) * fRelease;
    fLastHeld = held;
    fHeldSum += double(held) - double(fHeld[slot]);
    fHeld[slot] = held;
    const float gain = std::min(1.0f, float(fHeldSum / kWindow));
    // Delay line: the frame written kDelay frames ago leaves now.
    const int out = int((fFrame + 1) % kWindow);
    const float l = fDelay[2 * out], r = fDelay[2 * out + 1];
    fDelay[2 * slot] = s[0];
    fDelay[2 * slot + 1] = s[1];
    s[0] = l * gain;
    s[1] = r * gain;
  }
}

TPeakGuard::TPeakGuard(float threshold) : fThreshold(threshold) { SetSampleRate(48000); }

void TPeakGuard::SetSampleRate(int rate) {
  fRelease = 1.0f - std::exp(-1.0f / (0.05f * float(std::max(rate, 1))));
}

void TPeakGuard::Process(float* samples, int frames) {
  for (int i = 0; i < frames; ++i) {
    float* s = samples + 2 * i;
    if (fGain < 1.0f) {
      fGain += (1.0f - fGain) * fRelease;
      if (fGain > 0.9999f) fGain = 1.0f;  // within 0.001 dB: back in full, on the quick path
    }
    const float peak = std::max(std::fabs(s[0]), std::fabs(s[1]));
    if (peak * fGain > fThreshold) fGain = fThreshold / peak;
    if (fGain < 1.0f) {
      s[0] *= fGain;
      s[1] *= fGain;
    }
  }
}

}  // namespace cantiva
