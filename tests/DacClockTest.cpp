#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "platform/DacClock.h"

namespace cantiva {
namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 128;
constexpr double kPeriodNs = 1e9 * kFrames / kRate;
const int k1s = int(1 / (kPeriodNs * 1e-9));

// A device asks for each buffer 12 ms before it plays, woken up to 3 ms
// late, and further by late(t). The sound moves by real(t) (an underrun, a
// clock that drifts), and the device's requests with it; its figures show
// that plus error(t). The stream restarts (Reset) where restart(t). Returns
// the worst distance between the clock's DAC time and the sound's over
// callbacks [from, to).
struct TScenario {
  std::function<double(double)> real, error, late = [](double) { return 0.0; };
  std::function<bool(double)> restart = [](double) { return false; };
};

double WorstOff(int count, int from, int to, const TScenario& s) {
  TDacClock clock;
  clock.Reset(kRate, 40'000'000);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> late(0, 3e6), noise(-0.1e6, 0.1e6);
  double worst = 0;
  for (int k = 0; k < count; ++k) {
    const double t = k * kPeriodNs * 1e-9;
    if (s.restart(t)) clock.Reset(kRate, 40'000'000);
    const double trueDac = 1e12 + k * kPeriodNs + s.real(t);
    const double now = trueDac - 12e6 + late(rng) + s.late(t);
    const double figure = trueDac + s.error(t) + noise(rng);
    const int64_t dac = clock.Map(int64_t(now), int64_t(figure), kFrames);
    if (k >= from && k < to) worst = std::max(worst, std::fabs(double(dac) - trueDac));
  }
  return worst;
}

const auto still = [](double) { return 0.0; };

// Callbacks woken up to 3 ms late, with the device's DAC figures off by up to
// 0.3 ms either way (as a sound server's latency reports are): each buffer's
// DAC time follows the sample clock, not the noise.
TEST(DacClock, SmoothsTheDevicesFiguresAndKeepsTheReach) {
  TDacClock clock;
  clock.Reset(kRate, 40'000'000);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> late(0, 3e6), noise(-0.3e6, 0.3e6);
  const double origin = 1e12;  // the true DAC time of frame 0
  double worst = 0;
  int64_t frames = 0;
  for (int k = 0; k < 2000; ++k, frames += kFrames) {
    const double trueDac = origin + double(frames) * 1e9 / kRate;
    const double now = trueDac - 12e6 + late(rng);
    const int64_t dac = clock.Map(int64_t(now), int64_t(trueDac + noise(rng)), kFrames);
    if (k > 200) worst = std::max(worst, std::fabs(double(dac) - trueDac));
  }
  EXPECT_LT(worst, 0.12e6) << "ns off the sample clock";
  // Any wait until a buffer's end is under 12 ms + one period.
  EXPECT_LT(double(clock.Reach().count()), 12e6 + kPeriodNs + 0.4e6);
  EXPECT_GT(double(clock.Reach().count()), 12e6);
  // A callback a whole stall ahead of its buffer does not count as reach.
  const auto before = clock.Reach();
  const double trueDac = origin + double(frames) * 1e9 / kRate;
  clock.Map(int64_t(trueDac - 100e6), int64_t(trueDac), kFrames);
  EXPECT_EQ(clock.Reach(), before);
}

// While the device plays on, its figures wander (a sound server's ALSA
// plugin's by a quarter of a millisecond a second, or 10 ms away and back,
// or in a jump, also just after a restart) and its requests come later, for
// a while (grouped differently) or for good (its buffer settled): the beat
// stays where it is. A device clock that really drifts is followed once it
// leaves the band.
TEST(DacClock, HoldsTheSampleClockWhileTheDevicePlaysOn) {
  const auto window = [](double from, double to, double value) {
    return [=](double t) { return t >= from && t < to ? value : 0.0; };
  };
  struct TCase {
    const char* what;
    TScenario scenario;
    double seconds;
    double limit;  // ns
  } cases[] = {
      {"figures that wander", {still, [](double t) { return -0.25e6 * t; }}, 15, 0.2e6},
      {"a figure 8 ms off every second", {still, [](double t) { return std::fmod(t, 1.0) < 0.003 ? 8e6 : 0.0; }},
       15, 0.2e6},
      {"figures 10 ms away and back",
       {still, [](double t) { return t < 6.0 ? std::clamp(t - 2.0, 0.0, 4.0) * 2.5e6 : 0.0; }}, 8, 0.2e6},
      {"figures that jump 9 ms", {still, window(2.0, 1e9, 9e6)}, 4, 0.2e6},
      {"requests 3 ms later for 80 ms", {still, still, window(2.0, 2.08, 3e6)}, 4, 0.2e6},
      {"requests 3 ms later for 80 ms, twice", {still, still, [](double t) {
         return (t >= 2.0 && t < 2.08) || (t >= 2.2 && t < 2.28) ? 3e6 : 0.0;
       }}, 4, 0.2e6},
      {"requests 3 ms later from then on", {still, still, window(2.0, 1e9, 3e6)}, 4, 0.2e6},
      {"figures that jump 9 ms after a restart",
       {still, window(3.0, 1e9, 9e6), still, [](double t) { return t >= 2.3 && t < 2.3 + kPeriodNs * 1e-9; }}, 5,
       0.2e6},
      // 200 ppm off the steady clock: 26 ms in two minutes and ten seconds.
      {"a device clock that drifts", {[](double t) { return 0.2e6 * t; }, still}, 130,
       double(TDacClock::kHoldBandNs) + 0.3e6},
      {"a device clock that drifts the other way", {[](double t) { return -0.2e6 * t; }, still}, 130,
       double(TDacClock::kHoldBandNs) + 0.3e6},
  };
  for (const TCase& c : cases) {
    const int count = int(c.seconds * k1s);
    EXPECT_LT(WorstOff(count, 100, count, c.scenario), c.limit) << c.what;
  }
}

// The device runs dry: its requests come later and later, stop for the
// gap, and come in a burst after it, which ends 2 s in. From then on it
// plays, and asks for, everything that much later. The clock follows within
// a tenth of a second when the figures move with the sound, even when they
// settle only later or show only part of it.
TEST(DacClock, FollowsTheSoundAfterTheDeviceRanDry) {
  const auto gap = [](double ns) {
    return [=](double t) { return t >= 2.0 - 10 * kPeriodNs * 1e-9 ? ns : 0.0; };
  };
  // 4 ms later over the last 20 ms before it; after it, six buffers in a
  // burst, the first 9 ms late (with the wake-up noise, at most as late as
  // its frames sound: none is written after it should have played).
  const auto lateness = [](double t) {
    const double burst = 2.0 - 10 * kPeriodNs * 1e-9;
    if (t >= burst - 0.02 && t < burst) return (t - burst + 0.02) * 200e6;
    if (t >= burst && t < 2.0) return std::max(0.0, 9e6 - (t - burst) * 1e9 * 9 / 16);
    return 0.0;
  };
  struct TCase {
    const char* what;
    TScenario scenario;
    double from;  // seconds: where the worst is taken from
  } cases[] = {
      {"a 20 ms gap", {gap(20e6), still, lateness}, 2.1},
      {"a 3 ms gap", {gap(3e6), still, lateness}, 2.1},
      {"figures that show 15 ms of 20 for a quarter second",
       {gap(20e6), [](double t) { return t >= 2.0 && t < 2.25 ? -5e6 : 0.0; }, lateness}, 2.1},
      {"a 3 ms gap the figures show 1 ms of", {gap(3e6), gap(-2e6), lateness}, 2.1},
  };
  for (const TCase& c : cases) EXPECT_LT(WorstOff(6 * k1s, int(c.from * k1s), 6 * k1s, c.scenario), 0.2e6) << c.what;
}

// The device's callbacks stop for 40 ms, far longer than its 12 ms of
// buffer, and it plays the first buffer after the stall 1 ms after it
// asked. The buffers of the burst that follows are placed where they sound
// from the first one on, long before the step is seen.
TEST(DacClock, PlacesNoBufferBeforeTheCallbackThatWritesIt) {
  TDacClock clock;
  clock.Reset(kRate, 40'000'000);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> late(0, 3e6), noise(-0.1e6, 0.1e6);
  const int stallAt = 2 * k1s;
  const double stallEnd = 1e12 + stallAt * kPeriodNs - 12e6 + 40e6;
  const double gap = stallEnd + 1e6 - (1e12 + stallAt * kPeriodNs);
  double worst = 0;
  for (int k = 0; k < stallAt + 12; ++k) {
    const double trueDac = 1e12 + k * kPeriodNs + (k >= stallAt ? gap : 0.0);
    double now = trueDac - 12e6 + late(rng);
    if (k >= stallAt) now = std::max(stallEnd + (k - stallAt) * 0.05e6, now);
    // The figures after a restart say nothing yet: they give the callback's own time.
    const double figure = k >= stallAt ? now : trueDac + noise(rng);
    const double dac = double(clock.Map(int64_t(now), int64_t(figure), kFrames));
    EXPECT_GE(dac, now) << "callback " << k;
    if (k >= stallAt) worst = std::max(worst, std::fabs(dac - trueDac));
  }
  EXPECT_LT(worst, 1.2e6) << "ns off the sound after the stall";
}

}  // namespace
}  // namespace cantiva
