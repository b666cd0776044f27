/*
 * Builds chord track 3: a bar of root, fourth, fifth or octave over ChordRoot, rested by one of
 * eleven patterns and repeated.
 */
#include "generators/ChordGen.h"

#include <vector>

namespace cantiva {

const std::array<int, 4> ChordSet = {0, 5, 7, 12};

namespace {

constexpr int ChordPatternCount = 11;
const std::array<std::vector<int>, ChordPatternCount> RestPatterns = {{
    {1, 3, 6, 8, 10, 13, 15},
    {1, 3, 7, 9, 11, 15},
    {1, 4, 6, 9, 11, 14},
    {1, 3, 5, 8, 10, 12, 14},
    {4, 6, 11, 13},
    {1, 2, 3, 5, 6, 7, 10, 11, 13, 14, 15},
    {1, 2, 4, 5, 7, 8, 11, 12, 14, 15},
    {1, 2, 4, 5, 9, 10, 12, 13, 15},
    {1, 3, 6, 7, 9, 11, 14, 15},
    {1, 3, 5, 9, 11, 13},
    {1, 5, 9, 13},
}};

}  // namespace

int16_t ChordRoot(int root1) {
  // The largest shift that lands above 36 wins: 60 gives 48, since 60 - 24 = 36 is not above 36.
  for (int m = 6; m >= 1; --m)
    if (root1 - 12 * m > 36) return static_cast<int16_t>(root1 - 12 * m);
  return static_cast<int16_t>(root1);
}

TGenTrack GenerateChord(IRandom& rnd, int root1, int width) {
  TGenTrack g;
  g.Root = ChordRoot(root1);
  for (int row = 0; row < BarRows; ++row)
    g.Rows[row] = QString::number(DrawScaleNote(rnd, g.Root, ChordSet, width));
  // One pattern index is drawn per call and applied before RepeatBar, so every bar shares the same
  // rests.
  SetRests(g.Rows, RestPatterns[rnd.Random(ChordPatternCount)]);
  RepeatBar(g.Rows);
  return g;
}

}  // namespace cantiva
