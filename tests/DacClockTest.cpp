#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Callbacks every period, woken up to 3 ms late. The sound moves by
// real(seconds) and the figures by that plus error(seconds); returns the
// worst distance between the clock's DAC time and the sound's over
// callbacks [from, to).
template <typename Real, typename Error>
double WorstOff(int count, int from, int to, Real real, Error error) {
  TDacClock clock;
  clock.Reset(kRate, 40'000'000);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> late(0, 3e6), noise(-0.1e6, 0.1e6);
  double worst = 0;
  for (int k = 0; k < count; ++k) {
    const double t = k * kPeriodNs * 1e-9;
    const double trueDac = 1e12 + k * kPeriodNs + real(t);
    const double now = 1e12 + k * kPeriodNs - 12e6 + late(rng);
    const double figure = trueDac + error(t) + noise(rng);
    const int64_t dac = clock.Map(int64_t(now), int64_t(figure), kFrames, false);
    if (k >= from && k < to) worst = std::max(worst, std::fabs(double(dac) - trueDac));
  }
  return worst;
}

// A sound server's figures that wander a quarter of a millisecond a second
// (its ALSA plugin does) while the sound keeps to the sample clock: the beat
// stays where it is, and a single figure far off moves nothing. A device
// clock that really drifts is followed once it leaves the band.
TEST(DacClock, HoldsTheSampleClockWhileTheFiguresWander) {
  constexpr int k15s = int(15 / (kPeriodNs * 1e-9));
  const auto still = [](double) { return 0.0; };
  const auto wander = [](double t) { return -0.25e6 * t; };
  EXPECT_LT(WorstOff(k15s, 100, k15s, still, wander), 0.2e6) << "ns off over 15 s of wandering figures";
  const auto outliers = [](double t) { return std::fmod(t, 1.0) < 0.003 ? 8e6 : 0.0; };
  EXPECT_LT(WorstOff(k15s, 100, k15s, still, outliers), 0.2e6) << "ns off with a figure 8 ms off every second";
  // A device whose sample clock runs 200 ppm off the steady clock: 12 ms in
  // a minute, followed within the band.
  const auto drift = [](double t) { return 0.2e6 * t; };
  EXPECT_LT(WorstOff(4 * k15s, 100, 4 * k15s, drift, still), double(TDacClock::kBandNs) + 0.3e6);
}

// Figures that move fast (the server's buffer growing by 10 ms in 3 s) are
// followed at once; a lasting jump the device did not flag starts a new
// timeline.
TEST(DacClock, FollowsAFastMoveAndALastingJump) {
  const int k1s = int(1 / (kPeriodNs * 1e-9));
  const auto none = [](double) { return 0.0; };
  const auto ramp = [](double t) { return std::clamp(t - 2.0, 0.0, 3.0) * 3.3e6; };
  EXPECT_LT(WorstOff(8 * k1s, 100, 8 * k1s, ramp, none), double(TDacClock::kFastNs) + 0.6e6);
  EXPECT_LT(WorstOff(8 * k1s, 6 * k1s, 8 * k1s, ramp, none), double(TDacClock::kFollowNs) + 0.2e6);
  const auto jump = [](double t) { return t > 2.0 ? 20e6 : 0.0; };
  EXPECT_LT(WorstOff(4 * k1s, 2 * k1s + 100, 4 * k1s, jump, none), 0.2e6);
}

}  // namespace
}  // namespace cantiva
