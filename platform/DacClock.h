#pragma once
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace cantiva {

// The output's sample clock on the steady clock. Each callback brings the
// device's own figure for when its buffer's first frame reaches the DAC; a
// frame's DAC time is the origin (the DAC time of frame 0) plus its number
// over the rate. The origin is the median of the first figures of a
// timeline and then holds. The sound can only move when the device ran dry
// (an underrun shifts it later by the silence played), so the figures'
// moves are followed only for a while after a callback came that close to
// its buffer's DAC time: a jump starts a new timeline, a fast move is the
// sound settling after the gap, a slow one is followed beyond kBand.
// Otherwise a sound server's figures wander (through its ALSA plugin by
// over 10 ms in a few seconds) while the sound does not: the origin then
// holds within kHoldBand, against a device clock that truly drifts, and
// only a jump beyond kFar starts a new timeline. Audio thread only, after
// Reset on the controlling thread while no callback runs.
class TDacClock {
public:
  using TNs = std::chrono::nanoseconds;

  // Figures this many callbacks long make the origin of a timeline; the
  // first callbacks of a stream, still filling it, are not among them.
  static constexpr int kAcquire = 48;
  // The last kWindow figures' median is what the origin is held against, so
  // a single callback's figure moves nothing.
  static constexpr int kWindow = 16;
  static_assert(kWindow <= kAcquire);
  // A held origin follows a slow move of the figures only beyond this.
  static constexpr int64_t kBandNs = 5'000'000;
  // Figures that move this much faster than their average over the last
  // second (kTrendNs) move the origin with them once it is kFollowNs off.
  static constexpr int64_t kFastNs = 1'500'000;
  static constexpr int64_t kFollowNs = 1'000'000;
  static constexpr double kTrendNs = 1e9;
  // Further off than this is a new timeline (an underrun the device did not
  // flag, a stream the server re-created, a stall).
  static constexpr int64_t kJumpNs = 10'000'000;
  // A callback this close to its buffer's DAC time, or past it, may have
  // found the device dry; the figures are followed for kRecoverNs after it.
  static constexpr int64_t kDryNs = 2'000'000;
  static constexpr int64_t kRecoverNs = 2'000'000'000;
  // With no such callback the origin holds within kHoldBandNs of the
  // figures, and further off than kFarNs is a new timeline.
  static constexpr int64_t kHoldBandNs = 12'000'000;
  static constexpr int64_t kFarNs = 50'000'000;

  // maxReachNs: a reach beyond it is no device's buffer but a stall (the
  // whole path late at once), and is not kept.
  void Reset(int sampleRate, int64_t maxReachNs) {
    fRate = sampleRate > 0 ? sampleRate : 48000;
    fMaxReachNs = maxReachNs;
    fFrames = 0;
    fStarted = false;  // the reach seen on the device so far stays
    fDry = false;
  }

  // A callback at nowNs (steady clock) rendering frames, whose first frame
  // the device expects at the DAC at rawDacNs. Returns the DAC time of that
  // first frame on the clock.
  int64_t Map(int64_t nowNs, int64_t rawDacNs, int frames, bool underflow) {
    const double framesNs = double(fFrames) * 1e9 / fRate;
    const double raw = double(rawDacNs) - framesNs;
    // The device says it ran dry, or a held timeline's callback came too late.
    if (underflow || (fStarted && fAcquired >= kAcquire && double(nowNs) > fOrigin + framesNs - double(kDryNs))) {
      fDry = true;
      fDryAtNs = nowNs;
    }
    if (!fStarted || underflow) {
      NewTimeline(raw);
    } else if (fAcquired < kAcquire) {
      if (std::abs(raw - fOrigin) > double(kJumpNs)) {
        NewTimeline(raw);  // still settling: the figures so far were another timeline's
      } else {
        fAcquire[size_t(fAcquired++)] = raw;
        fOrigin = Median(fAcquire.data(), fAcquired);
      }
    } else {
      fWindow[size_t(fWindowNext % kWindow)] = raw;
      if (++fWindowNext == 2 * kWindow) fWindowNext = kWindow;  // full from here on
      if (fWindowNext >= kWindow) Hold(Median(fWindow.data(), kWindow), frames, nowNs);
    }
    const int64_t dac = int64_t(fOrigin + framesNs);
    fFrames += frames;
    const int64_t reach = dac + int64_t(double(frames) * 1e9 / fRate) - nowNs;
    if (reach > fReachNs && reach < fMaxReachNs) fReachNs = reach;
    return dac;
  }

  TNs Reach() const { return TNs(fReachNs); }

private:
  void NewTimeline(double raw) {
    fStarted = true;
    fOrigin = raw;
    fTrendSet = false;
    fAcquire[0] = raw;
    fAcquired = 1;
    fWindowNext = 0;
  }

  // The held origin against the figures' recent median.
  void Hold(double median, int frames, int64_t nowNs) {
    if (!fTrendSet) fTrend = median;  // the first full window since the origin was set
    fTrendSet = true;
    const double off = median - fOrigin;
    const bool fast = std::abs(median - fTrend) > double(kFastNs);
    fTrend += (median - fTrend) * std::min(1.0, double(frames) * 1e9 / fRate / kTrendNs);
    const bool recovering = fDry && nowNs - fDryAtNs < kRecoverNs;
    const double band = double(recovering ? kBandNs : kHoldBandNs);
    if (std::abs(off) > double(recovering ? kJumpNs : kFarNs)) {
      NewTimeline(median);
    } else if (recovering && fast && std::abs(off) > double(kFollowNs)) {
      fOrigin = median;
    } else if (off > band) {
      fOrigin += off - band;
    } else if (off < -band) {
      fOrigin += off + band;
    }
  }

  // Median of the first n values (n up to kAcquire), from a copy.
  static double Median(const double* values, int n) {
    std::array<double, kAcquire> v{};
    std::copy(values, values + n, v.begin());
    std::nth_element(v.begin(), v.begin() + n / 2, v.begin() + n);
    return v[size_t(n / 2)];
  }

  int fRate = 48000;
  int64_t fFrames = 0;
  double fOrigin = 0.0;
  double fTrend = 0.0;  // the figures' median, averaged over about kTrendNs
  bool fTrendSet = false;
  bool fStarted = false;
  bool fDry = false;  // the device may have run dry, at fDryAtNs
  int64_t fDryAtNs = 0;
  std::array<double, kAcquire> fAcquire{};
  int fAcquired = 0;
  std::array<double, kWindow> fWindow{};
  int fWindowNext = 0;
  int64_t fReachNs = 0;
  int64_t fMaxReachNs = 0;
};

}  // namespace cantiva
