/*
 * Checks the tempo arithmetic: the step period from BPM, the strum period from the step, the play
 * length in ticks with its caption, and the clock text.
 */
#include "sequencer/Tempo.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/QtPrinters.h"

namespace cantiva {
namespace {

TEST(TempoTest, EveryTempoGivesTheRoundedStepPeriod) {
  for (int tenths = 200; tenths <= 1600; ++tenths) {
    const float bpm = tenths / 10.0f;
    // 7500 / BPM exactly, to the nearest whole, halves to even.
    const long num = 75000, den = tenths;  // 7500 / (tenths / 10)
    long q = num / den, rem = num % den;
    // Rounds half to even: at 24 BPM, 75000 / 240 is 312 remainder 120, an exact half with even q,
    // so 312 stays; at 40 BPM, 187 remainder 200 is a half with odd q, giving 188.
    if (2 * rem > den || (2 * rem == den && q % 2 == 1)) ++q;
    ASSERT_EQ(StepPeriod(bpm), q) << "bpm " << bpm;
  }
}

TEST(TempoTest, PeriodsOfTheExampleTempi) {
  struct Case {
    float bpm;
    int step, strum;
  };
  for (const Case c : {Case{20, 375, 62}, Case{24, 312, 52}, Case{40, 188, 31}, Case{60, 125, 21},
                       Case{80, 94, 16}, Case{100, 75, 12}, Case{120, 62, 10}, Case{160, 47, 8}}) {
    EXPECT_EQ(StepPeriod(c.bpm), c.step) << c.bpm;
    EXPECT_EQ(StrumPeriod(StepPeriod(c.bpm)), c.strum) << c.bpm;
  }
}

TEST(TempoTest, PlayLengthCaptions) {
  struct Case {
    float bpm;
    int passes;
    const char* caption;
  };
  const Case cases[] = {
      {20, 1, "1 min 13 s"},  {20, 2, "2 min 25 s"},  {20, 4, "4 min 49 s"},
      {20, 10, "12 min 1 s"}, {80, 1, "0 min 19 s"},  {80, 2, "0 min 37 s"},
      {80, 4, "1 min 13 s"},  {80, 10, "3 min 1 s"},  {120, 1, "0 min 13 s"},
      {120, 2, "0 min 25 s"}, {120, 4, "0 min 49 s"}, {120, 10, "2 min 0 s"},
      {160, 1, "0 min 10 s"}, {160, 2, "0 min 19 s"}, {160, 4, "0 min 37 s"},
      {160, 10, "1 min 31 s"}, {80, 0, "Repeat"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlayLengthCaption(StepPeriod(c.bpm), PlayLengthTicks(c.passes), c.passes),
              c.caption)
        << c.bpm << " " << c.passes;
  // 341 passes give 65472 ticks, which is 192 ticks per pass.
  EXPECT_EQ(PlayLengthTicks(341), 65472);
  EXPECT_EQ(PassesCaption(0), "PlayLength");
  EXPECT_EQ(PassesCaption(3), "3 x");
}

TEST(TempoTest, ClockText) {
  EXPECT_EQ(ClockText(0), "00:00:00.000");
  // The unit is a tenth of a second: 623 reads as 62.3 s, one minute and two seconds.
  EXPECT_EQ(ClockText(623), "00:01:02.300");
  EXPECT_EQ(ClockText(864000), "00:00:00.000");  // 24 hours
  EXPECT_EQ(ClockText(863999), "23:59:59.900");
}

}  // namespace
}  // namespace cantiva
