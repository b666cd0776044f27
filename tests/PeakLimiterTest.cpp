#include "audio/PeakLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace cantiva {
namespace {

std::vector<float> Sine(int frames, float amplitude, double hz = 220.0) {
  std::vector<float> s(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const float v = amplitude * float(std::sin(2 * M_PI * hz * i / 48000.0));
    s[2 * size_t(i)] = v;
    s[2 * size_t(i) + 1] = -v;
  }
  return s;
}

TEST(PeakLimiter, QuietSignalPassesUnchangedButDelayed) {
  TPeakLimiter limiter;
  std::vector<float> in = Sine(4800, 0.8f), out = in;
  limiter.Process(out.data(), 1000);  // in two calls, as buffers come
  limiter.Process(out.data() + 2000, 3800);
  for (int i = 0; i < TPeakLimiter::kDelay; ++i) ASSERT_EQ(out[2 * size_t(i)], 0.0f);
  for (int i = TPeakLimiter::kDelay; i < 4800; ++i)
    ASSERT_EQ(out[2 * size_t(i)], in[2 * size_t(i - TPeakLimiter::kDelay)]) << i;
}

TEST(PeakLimiter, LoudBurstStaysUnderTheThresholdAndRecovers) {
  TPeakLimiter limiter(0.891f);
  // Quiet, a sudden burst 3.4 times full scale, quiet again.
  std::vector<float> s = Sine(48000, 0.5f);
  for (int i = 12000; i < 14400; ++i) {
    s[2 * size_t(i)] *= 6.8f;
    s[2 * size_t(i) + 1] *= 6.8f;
  }
  std::vector<float> in = s;
  for (int at = 0; at < 48000; at += 256) limiter.Process(s.data() + 2 * at, std::min(256, 48000 - at));
  float peak = 0.0f;
  for (float v : s) peak = std::max(peak, std::fabs(v));
  EXPECT_LE(peak, 0.891f + 1e-6f);
  EXPECT_GT(peak, 0.8f);  // limited, not muted
  // Half a second after the burst the gain is back at 1.
  for (int i = 40000; i < 48000; ++i)
    ASSERT_NEAR(s[2 * size_t(i)], in[2 * size_t(i - TPeakLimiter::kDelay)], 1e-4f) << i;
}

// The guard on the output's sum: in range a signal passes as it is, with no
// delay; a burst is held under the threshold at once, from its first frame,
// and the gain is back at 1 half a second after it.
TEST(PeakGuard, PassesAtOnceInRangeAndHoldsABurstFromItsFirstFrame) {
  TPeakGuard guard(0.977f);
  std::vector<float> s = Sine(48000, 0.9f);
  for (int i = 12000; i < 14400; ++i) {
    s[2 * size_t(i)] *= 3.0f;
    s[2 * size_t(i) + 1] *= 3.0f;
  }
  const std::vector<float> in = s;
  for (int at = 0; at < 48000; at += 256) guard.Process(s.data() + 2 * at, std::min(256, 48000 - at));
  for (int i = 0; i < 12000; ++i) ASSERT_EQ(s[2 * size_t(i)], in[2 * size_t(i)]) << i;
  float peak = 0.0f;
  for (float v : s) peak = std::max(peak, std::fabs(v));
  EXPECT_LE(peak, 0.977f + 1e-6f);
  EXPECT_GT(peak, 0.95f);  // held, not muted
  for (int i = 40000; i < 48000; ++i) ASSERT_EQ(s[2 * size_t(i)], in[2 * size_t(i)]) << i;
}

}  // namespace
}  // namespace cantiva
