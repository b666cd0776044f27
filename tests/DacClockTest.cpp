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

// Callbacks woken up to 3 ms late, with the device's DAC figures off by up to
// 0.3 ms either way (as a sound server's latency reports are): each buffer's
// DAC time follows the sample clock, not the noise.
TEST(DacClock, SmoothsTheDevicesFiguresAndFollowsATimelineThatJumps) {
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
    const int64_t dac = clock.Map(int64_t(now), int64_t(trueDac + noise(rng)), kFrames, false);
    if (k > 200) worst = std::max(worst, std::fabs(double(dac) - trueDac));
  }
  EXPECT_LT(worst, 0.12e6) << "ns off the sample clock";
  // Any wait until a buffer's end is under 12 ms + one period.
  EXPECT_LT(double(clock.Reach().count()), 12e6 + kPeriodNs + 0.4e6);
  EXPECT_GT(double(clock.Reach().count()), 12e6);

  // An underrun puts the sound 20 ms later: the next buffer is mapped there.
  const double trueDac = origin + 20e6 + double(frames) * 1e9 / kRate;
  const int64_t dac = clock.Map(int64_t(trueDac - 12e6), int64_t(trueDac), kFrames, true);
  EXPECT_NEAR(double(dac), trueDac, 1e3);
  // A callback a whole stall ahead of its buffer does not count as reach.
  const auto before = clock.Reach();
  clock.Map(int64_t(trueDac - 100e6), int64_t(trueDac + kPeriodNs), kFrames, false);
  EXPECT_EQ(clock.Reach(), before);
}

// Callbacks every period, woken up to 3 ms late, and further by stall(t);
// the device flags an underflow where underflow(t), and the stream restarts
// (Reset) where restart(t). The sound moves by real(seconds) and the figures
// by that plus error(seconds); returns the worst distance between the
// clock's DAC time and the sound's over callbacks [from, to).
struct TScenario {
  std::function<double(double)> real, error, stall = [](double) { return 0.0; };
  std::function<bool(double)> underflow = [](double) { return false; }, restart = underflow;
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
    const double now = 1e12 + k * kPeriodNs - 12e6 + late(rng) + s.stall(t);
    const double figure = trueDac + s.error(t) + noise(rng);
    const int64_t dac = clock.Map(int64_t(now), int64_t(figure), kFrames, s.underflow(t));
    if (k >= from && k < to) worst = std::max(worst, std::fabs(double(dac) - trueDac));
  }
  return worst;
}

template <typename Real, typename Error>
double WorstOff(int count, int from, int to, Real real, Error error) {
  return WorstOff(count, from, to, TScenario{real, error});
}

const int k1s = int(1 / (kPeriodNs * 1e-9));
const auto still = [](double) { return 0.0; };

// A sound server's figures wander (its ALSA plugin's by a quarter of a
// millisecond a second, or by 10 ms in four seconds and back, or in a jump)
// while the sound keeps to the sample clock: with no callback near its DAC
// time the device never ran dry, so the beat stays where it is. A device
// clock that really drifts is followed once it leaves the band.
TEST(DacClock, HoldsTheSampleClockWhileTheFiguresWander) {
  const int k15s = 15 * k1s;
  const auto wander = [](double t) { return -0.25e6 * t; };
  EXPECT_LT(WorstOff(k15s, 100, k15s, still, wander), 0.2e6) << "ns off over 15 s of wandering figures";
  const auto outliers = [](double t) { return std::fmod(t, 1.0) < 0.003 ? 8e6 : 0.0; };
  EXPECT_LT(WorstOff(k15s, 100, k15s, still, outliers), 0.2e6) << "ns off with a figure 8 ms off every second";
  const auto ramp = [](double t) { return t < 6.0 ? std::clamp(t - 2.0, 0.0, 4.0) * 2.5e6 : 0.0; };
  EXPECT_LT(WorstOff(8 * k1s, 100, 8 * k1s, still, ramp), 0.2e6) << "ns off with figures 10 ms away and back";
  const auto jump = [](double t) { return t > 2.0 ? 9e6 : 0.0; };
  EXPECT_LT(WorstOff(4 * k1s, 100, 4 * k1s, still, jump), 0.2e6) << "ns off with figures that jump 9 ms";
  // A device whose sample clock runs 200 ppm off the steady clock: 12 ms in
  // a minute, followed within the band.
  const auto drift = [](double t) { return 0.2e6 * t; };
  EXPECT_LT(WorstOff(4 * k15s, 100, 4 * k15s, drift, still), double(TDacClock::kHoldBandNs) + 0.3e6);
}

// A callback 25 ms late finds the device dry, and the sound plays 20 ms
// later from then on. The figures show 15 ms of it for a quarter of a second,
// then all 20 ms: a new timeline, then the fast move, are followed. A flagged
// underflow is the same evidence. Two seconds after it, figures that wander
// are held again, and so are figures that jump 9 ms after the stream
// restarted, even within those two seconds.
TEST(DacClock, FollowsTheSoundAfterTheDeviceRanDry) {
  const auto at2 = [](double t) { return t >= 2.0 && t < 2.0 + kPeriodNs * 1e-9; };
  const auto gap = [](double t) { return t >= 2.0 ? 20e6 : 0.0; };
  const auto settling = [](double t) { return t >= 2.0 && t < 2.25 ? -5e6 : 0.0; };
  const auto stall = [&](double t) { return at2(t) ? 25e6 : 0.0; };
  const auto never = [](double) { return false; };
  // 10 ms away from 4.5 s to 8.5 s and back, as a server's figures go.
  const auto wander = [](double t) { return t < 8.5 ? std::clamp(t - 4.5, 0.0, 4.0) * 2.5e6 : 0.0; };
  struct TCase {
    const char* what;
    TScenario scenario;
    double from;  // seconds: where the worst is taken from
  } cases[] = {
      {"a stall", {gap, settling, stall}, 2.5},
      {"an underflow", {gap, settling, {}, at2}, 2.5},
      {"wander after the window", {gap, [&](double t) { return settling(t) + wander(t); }, stall}, 2.5},
      {"a jump after a restart",
       {still, [](double t) { return t >= 3.0 ? 9e6 : 0.0; }, stall, never,
        [](double t) { return t >= 2.3 && t < 2.3 + kPeriodNs * 1e-9; }},
       2.5},
  };
  for (const TCase& c : cases) {
    TScenario s = c.scenario;
    if (!s.stall) s.stall = [](double) { return 0.0; };
    EXPECT_LT(WorstOff(10 * k1s, int(c.from * k1s), 10 * k1s, s), 0.2e6) << c.what;
  }
}

}  // namespace
}  // namespace cantiva
