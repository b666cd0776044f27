#pragma once
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace cantiva {

// The output's sample clock on the steady clock. Each callback brings the
// device's own figure for when its buffer's first frame reaches the DAC; a
// frame's DAC time is the origin (the DAC time of frame 0) plus its number
// over the rate, and the origin follows the device's figures slowly, so the
// moment a callback happens to run, and the noise of the device's latency
// reports, do not move the sound. An underflow, or a figure that jumps, sets
// the origin afresh. Audio thread only, after Reset on the controlling thread
// while no callback runs.
class TDacClock {
public:
  using TNs = std::chrono::nanoseconds;

  // Figures further off the smoothed origin than this are a new timeline
  // (an underrun, a stream the server re-created).
  static constexpr int64_t kJumpNs = 4'000'000;
  // The origin moves by this share of each figure's difference.
  static constexpr double kFollow = 1.0 / 32;
  // maxReachNs: a reach beyond it is no device's buffer but a stall (the
  // whole path late at once), and is not kept.
  void Reset(int sampleRate, int64_t maxReachNs) {
    fRate = sampleRate > 0 ? sampleRate : 48000;
    fMaxReachNs = maxReachNs;
    fFrames = 0;
    fStarted = false;  // the reach seen on the device so far stays
  }

  // A callback at nowNs (steady clock) rendering frames, whose first frame
  // the device expects at the DAC at rawDacNs. Returns the smoothed DAC time
  // of that first frame.
  int64_t Map(int64_t nowNs, int64_t rawDacNs, int frames, bool underflow) {
    const double framesNs = double(fFrames) * 1e9 / fRate;
    const double rawOrigin = double(rawDacNs) - framesNs;
    const double diff = rawOrigin - fOrigin;
    if (!fStarted || underflow || std::abs(diff) > double(kJumpNs)) {
      fOrigin = rawOrigin;
      fStarted = true;
    } else {
      fOrigin += diff * kFollow;
    }
    const int64_t dac = int64_t(fOrigin + framesNs);
    fFrames += frames;
    const int64_t reach = dac + int64_t(double(frames) * 1e9 / fRate) - nowNs;
    if (reach > fReachNs && reach < fMaxReachNs) fReachNs = reach;
    return dac;
  }

  TNs Reach() const { return TNs(fReachNs); }

private:
  int fRate = 48000;
  int64_t fFrames = 0;
  double fOrigin = 0.0;
  bool fStarted = false;
  int64_t fReachNs = 0;
  int64_t fMaxReachNs = 0;
};

}  // namespace cantiva
