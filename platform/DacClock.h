#pragma once
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace cantiva {

// The output's sample clock on the steady clock. Each callback brings the
// device's own figure for when its buffer's first frame reaches the DAC; a
// frame's DAC time is the origin (the DAC time of frame 0) plus its number
// over the rate. The origin is the median of the first figures of a
// timeline and then holds: a sound server's figures wander (through its
// ALSA plugin by several ms in a few seconds) while the sound does not.
//
// The sound moves only when the device ran dry, later by the silence it
// played. The device then asks for every later buffer that much later, so
// the earliest time, on the frames' own timeline, at which recent callbacks
// came steps by the gap while the figures wander. That step, either way (a
// step seen too large comes back), moves the origin when the figures moved
// with it, or at least some way its way. One they do not show at all is the
// device asking at other times for the same sound (it grouped its requests
// anew, its buffer settled after a start) and is not followed. Figures
// further than kHoldBandNs from the origin, over the whole history and
// recently, move it as far as the band (a device clock that truly drifts);
// beyond kFarNs they start a new timeline. A buffer is never placed before
// the callback that writes it (Floored). Audio thread only, after Reset on
// the controlling thread while no callback runs.
class TDacClock {
public:
  using TNs = std::chrono::nanoseconds;

  // Figures this many callbacks long make the origin of a timeline; the
  // first callbacks of a stream, still filling it, are not among them.
  static constexpr int kAcquire = 48;
  // The recent callbacks whose earliest time is compared with that of the
  // kBefore callbacks before them.
  static constexpr int kRecent = 16;
  static constexpr int kBefore = 192;
  static constexpr int kHistory = kRecent + kBefore;
  // A step of the earliest time this large moves the origin, once both
  // halves of the recent callbacks agree on it within kSettledNs (the
  // callbacks that came late before the gap have left them).
  static constexpr int64_t kStepNs = 1'000'000;
  static constexpr int64_t kSettledNs = 300'000;
  // The figures moved with the step when they moved within this of it, or
  // within this share of it for a large one; they show it when they moved
  // at least kShownNs its way.
  static constexpr int64_t kAgreeNs = 1'000'000;
  static constexpr double kAgreeShare = 0.4;
  static constexpr int64_t kShownNs = 500'000;
  // While a timeline is acquired, figures further off than this are another
  // timeline's.
  static constexpr int64_t kJumpNs = 10'000'000;
  // After the device ran dry, a sound server's figures can sit 15 ms off
  // the sound for seconds; a device clock 200 ppm off takes 100 s to leave
  // the band.
  static constexpr int64_t kHoldBandNs = 20'000'000;
  static constexpr int64_t kFarNs = 50'000'000;

  // maxReachNs: a reach beyond it is no device's buffer but a stall (the
  // whole path late at once), and is not kept.
  void Reset(int sampleRate, int64_t maxReachNs) {
    fRate = sampleRate > 0 ? sampleRate : 48000;
    fMaxReachNs = maxReachNs;
    fFrames = 0;
    fStarted = false;  // the reach seen on the device so far stays
  }

  // A callback at nowNs (steady clock) rendering frames, whose first frame
  // the device expects at the DAC at rawDacNs. Returns the DAC time of that
  // first frame on the clock.
  int64_t Map(int64_t nowNs, int64_t rawDacNs, int frames) {
    const double framesNs = double(fFrames) * 1e9 / fRate;
    const double raw = double(rawDacNs) - framesNs;
    const double early = double(nowNs) - framesNs;
    const bool acquired = fStarted && fAcquired >= kAcquire;
    if (!fStarted) {
      NewTimeline(raw);
    } else if (!acquired) {
      if (std::abs(raw - fOrigin) > double(kJumpNs)) {
        NewTimeline(raw);  // still settling: the figures so far were another timeline's
      } else {
        fAcquire[size_t(fAcquired++)] = raw;
        std::array<double, kAcquire> v = fAcquire;
        fOrigin = MedianOf(v, fAcquired);
      }
    }
    fHistory[size_t(fNext)] = {early, raw};
    fNext = (fNext + 1) % kHistory;
    fInTimeline = std::min(fInTimeline + 1, kHistory);
    if (acquired) {
      fCount = std::min(fCount + 1, kHistory);
      Follow();
    }
    const int64_t dac = int64_t(Floored(early) + framesNs);
    fFrames += frames;
    const int64_t reach = dac + int64_t(double(frames) * 1e9 / fRate) - nowNs;
    if (reach > fReachNs && reach < fMaxReachNs) fReachNs = reach;
    return dac;
  }

  TNs Reach() const { return TNs(fReachNs); }

private:
  struct TEntry {
    double early;  // when the callback came, less its first frame's time since frame 0
    double raw;    // the device's figure for frame 0
  };

  void NewTimeline(double raw) {
    fStarted = true;
    fOrigin = raw;
    fAcquire[0] = raw;
    fAcquired = 1;
    fCount = 0;
    fInTimeline = 0;
  }

  // A frame cannot sound before it is written: a callback that comes after
  // the clock's DAC time of its own first frame shows that the device ran
  // dry at least that long, and its buffer is placed from now on. This
  // holds at once, well before the step shows the whole gap; the latest
  // early times of the timeline's history keep it for the callbacks after.
  double Floored(double early) const {
    double origin = std::max(fOrigin, early);
    for (int i = 0; i < fInTimeline; ++i) origin = std::max(origin, Back(i).early);
    return origin;
  }

  void Follow() {
    if (fCount < 2 * kRecent) return;
    const int before = std::min(kBefore, fCount - kRecent);
    const double step = Earliest(0, kRecent) - Earliest(kRecent, before);
    if (std::abs(step) > double(kStepNs)) {
      if (std::abs(Earliest(0, kRecent / 2) - Earliest(kRecent / 2, kRecent / 2)) > double(kSettledNs)) return;
      const double figures = MedianRaw(0, kRecent) - MedianRaw(kRecent, before);
      const bool agree = std::abs(figures - step) < std::max(double(kAgreeNs), kAgreeShare * std::abs(step));
      const bool shown = (figures > 0) == (step > 0) && std::abs(figures) >= double(kShownNs);
      if (agree || shown) Step(step);
      return;
    }
    if (fCount < kHistory || fNext % kRecent != 0) return;
    // Both the whole history's figures and the recent ones: figures that
    // showed a step only late have left the history only later.
    const double all = MedianRaw(0, kHistory) - fOrigin, recentOff = MedianRaw(0, kRecent) - fOrigin;
    const double off = (all > 0) != (recentOff > 0) ? 0.0 : std::abs(all) < std::abs(recentOff) ? all : recentOff;
    if (std::abs(off) > double(kFarNs)) {
      NewTimeline(fOrigin + off);
    } else if (off > double(kHoldBandNs)) {
      fOrigin += off - double(kHoldBandNs);
    } else if (off < -double(kHoldBandNs)) {
      fOrigin += off + double(kHoldBandNs);
    }
  }

  // The recent callbacks came after the gap: they start the history anew.
  void Step(double step) {
    fOrigin += step;
    fCount = kRecent;
  }

  // The entry `back` callbacks before the newest (0: the newest).
  const TEntry& Back(int back) const { return fHistory[size_t((fNext - 1 - back + 2 * kHistory) % kHistory)]; }

  // The earliest of n entries, the newest `skip` left out.
  double Earliest(int skip, int n) const {
    double e = Back(skip).early;
    for (int i = 1; i < n; ++i) e = std::min(e, Back(skip + i).early);
    return e;
  }

  double MedianRaw(int skip, int n) const {
    std::array<double, kHistory> v{};
    for (int i = 0; i < n; ++i) v[size_t(i)] = Back(skip + i).raw;
    return MedianOf(v, n);
  }

  // Median of the first n values of a copy, which it reorders.
  template <size_t N>
  static double MedianOf(std::array<double, N>& v, int n) {
    std::nth_element(v.begin(), v.begin() + n / 2, v.begin() + n);
    return v[size_t(n / 2)];
  }

  int fRate = 48000;
  int64_t fFrames = 0;
  double fOrigin = 0.0;
  bool fStarted = false;
  std::array<double, kAcquire> fAcquire{};
  int fAcquired = 0;
  std::array<TEntry, kHistory> fHistory{};
  int fNext = 0;   // where the next entry goes
  int fCount = 0;  // entries since the timeline was acquired or the last step
  int fInTimeline = 0;  // entries since the timeline began, acquired or not (Floored)
  int64_t fReachNs = 0;
  int64_t fMaxReachNs = 0;
};

}  // namespace cantiva
