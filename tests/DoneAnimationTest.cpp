/*
 * Checks DoneAnimationStep over seven ticks: each call turns the next of six strips red and the
 * one before it aqua, counting tag up, and the seventh leaves all aqua, returns true and resets
 * tag to 0.
 */
#include "app/DoneAnimation.h"

#include <gtest/gtest.h>

namespace cantiva {
namespace {

TEST(DoneAnimationTest, RedLightRunsLeftToRightAndLeavesAqua) {
  constexpr uint32_t G = clLightGrey, R = clRed, A = clAqua;
  const std::array<std::array<uint32_t, 6>, 7> expected = {{
      {R, G, G, G, G, G},
      {A, R, G, G, G, G},
      {A, A, R, G, G, G},
      {A, A, A, R, G, G},
      {A, A, A, A, R, G},
      {A, A, A, A, A, R},
      {A, A, A, A, A, A},
  }};
  std::array<uint32_t, 6> strips;
  strips.fill(G);
  int tag = 0;
  for (int t = 0; t < 7; ++t) {
    const bool done = DoneAnimationStep(tag, strips);
    EXPECT_EQ(strips, expected[t]) << "tick " << t + 1;
    EXPECT_EQ(done, t == 6);
    EXPECT_EQ(tag, t == 6 ? 0 : t + 1);
  }
}

}  // namespace
}  // namespace cantiva
