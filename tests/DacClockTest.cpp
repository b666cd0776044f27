#include <gtest/gtest.h>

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

}  // namespace
}  // namespace cantiva
