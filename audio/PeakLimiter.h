#pragma once
#include <array>
#include <cstdint>

namespace cantiva {

// Stereo look-ahead peak limiter: no output sample exceeds the threshold.
// The signal is delayed by kDelay frames; the gain falls over the look-ahead
// window before a peak and recovers with a release of about 50 ms.
// Below the threshold the signal passes unchanged.
class TPeakLimiter {
public:
  static constexpr int kWindow = 64;
  static constexpr int kDelay = kWindow - 1;

  explicit TPeakLimiter(float threshold = 0.891f);  // -1 dBFS
  void SetSampleRate(int rate);
  void Reset();
  // In place, interleaved stereo.
  void Process(float* samples, int frames);

private:
  float fThreshold;
  float fRelease = 0.0f;
  std::array<float, kWindow> fNeed{};    // gain each input frame needs
  std::array<float, kWindow> fHeld{};    // gains after the release, to average
  std::array<float, 2 * kWindow> fDelay{};
  double fHeldSum = kWindow;
  float fLastHeld = 1.0f;
  int64_t fFrame = 0;
  int64_t fLastNeedy = -kWindow;  // last frame that needed a gain below 1
};

// Holds a sum of sources under the threshold with no look-ahead, so that no
// source moves against another: the gain falls at once to what a frame needs
// and recovers with a release of about 50 ms. Meant for sums whose sources
// are mostly in range already; below the threshold they pass unchanged.
class TPeakGuard {
public:
  explicit TPeakGuard(float threshold = 0.977f);  // -0.2 dBFS
  void SetSampleRate(int rate);
  void Reset() { fGain = 1.0f; }
  // In place, interleaved stereo.
  void Process(float* samples, int frames);

private:
  float fThreshold;
  float fRelease = 0.0f;
  float fGain = 1.0f;
};

}  // namespace cantiva
