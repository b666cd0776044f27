#pragma once
#include <QString>
#include <cstdint>

namespace cantiva {

// Step period in ms (one 32nd note) for a tempo, computed in single precision
// as the sixteenth note's length halved, to the nearest whole, halves to even.
uint16_t StepPeriod(float bpm);
// Strum period: a sixth of the step period, halves to even.
uint16_t StrumPeriod(uint16_t stepPeriod);
// Ticks to play: passes x 192 in 16 bits, or 96 when looping (passes 0).
uint16_t PlayLengthTicks(int32_t passes);
// The length caption: "m min r s" from the step period and the progress
// maximum, or "Repeat" when looping.
QString PlayLengthCaption(uint16_t stepPeriod, uint16_t progressMax, int32_t passes);
// The most passes: their ticks (passes x 192) must fit in 16 bits, and a
// project file holds no more.
constexpr int32_t MaxPasses = 341;
// The count after one click of the play-length button; it stops at MaxPasses.
int32_t NextPassCount(int32_t passes);
// The caption of the play-length button for a count.
QString PassesCaption(int32_t passes);
// Clock ticks of 100 ms as "hh:nn:ss.zzz", starting again after 24 hours.
QString ClockText(int64_t ticks);

}  // namespace cantiva
