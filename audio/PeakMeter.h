#pragma once
#include <array>

namespace cantiva {

// Stereo peak meter: each channel holds its highest absolute sample and lets
// it fall exponentially with the given half-life. Audio thread only.
class TPeakMeter {
public:
  explicit TPeakMeter(double halfLifeSeconds = 0.1) : fHalfLife(halfLifeSeconds) {}
  void SetSampleRate(int rate);
  void Reset() { fPeak = {}; }
  // Interleaved stereo.
  void Process(const float* samples, int frames);
  float Peak(int channel) const { return fPeak[channel & 1]; }

private:
  double fHalfLife;
  float fDecay = 1.0f;  // per frame
  std::array<float, 2> fPeak{};
};

}  // namespace cantiva
