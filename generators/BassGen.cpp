/*
 * Builds track 4 and its root: GenerateBass draws a bar of scale notes over BassRoot's lowered
 * root, then either rests and repeats it or swaps it for a sparse 48-row line played twice.
 */
#include "generators/BassGen.h"

#include <vector>

#include "platform/Numeric.h"

namespace cantiva {

namespace {

constexpr int BassPatternCount = 14;
// Each list names rows of the first bar that are set to rest before the bar is repeated.
const std::array<std::vector<int>, BassPatternCount> RestPatterns = {{
    {1, 3, 4, 6, 7, 9, 11, 12, 13, 15},
    {1, 3, 5, 8, 10, 12, 14, 15},
    {1, 3, 4, 6, 8, 9, 10, 13, 15},
    {1, 4, 6, 8, 9, 12, 13, 15},
    {0, 1, 4, 5, 7, 9, 10, 11, 14, 15},
    {0, 2, 4, 5, 7, 8, 10, 12, 13, 15},
    {0, 2, 3, 5, 7, 8, 10, 11, 13, 15},
    {0, 3, 4, 5, 7, 8, 11, 13, 15},
    {0, 2, 4, 5, 7, 8, 11, 13, 15},
    {0, 2, 4, 5, 8, 9, 11, 13, 15},
    {0, 2, 3, 5, 6, 8, 9, 11, 13, 15},
    {0, 3, 6, 10, 12, 14, 15},
    {0, 3, 6, 10, 12, 14},
    {0, 3, 6, 7, 11, 12, 14, 15},
}};

constexpr int SparseRows = 48;

}  // namespace

int16_t BassRoot(int root1) {
  int r = root1;
  for (int m = 7; m >= 1; --m)
    if (root1 - 12 * m > 6) {
      r = root1 - 12 * m;
      break;
    }
  return static_cast<int16_t>(r + 12);
}

TGenTrack GenerateBass(IRandom& rnd, int root1, int keyTag, int width, int density) {
  TGenTrack g;
  g.Root = BassRoot(root1);
  const TOffsetSet& set = KeySet(keyTag);
  TGenRows& rows = g.Rows;

  // The bar is always drawn, even when the sparse line then drops it.
  for (int row = 0; row < BarRows; ++row)
    rows[row] = QString::number(DrawScaleNote(rnd, g.Root, set, width));

  // Only the extra draw equal to BassPatternCount leads to the sparse line; every other draw
  // indexes a pattern.
  const int q = rnd.Random(BassPatternCount + 1);
  if (q < BassPatternCount) {
    SetRests(rows, RestPatterns[q]);
    RepeatBar(rows);
    return g;
  }

  // Clears rows 0..47, dropping the drawn bar; markers that land on the same row collapse into one
  // note.
  for (int row = 0; row < SparseRows; ++row) rows[row] = QStringLiteral("0");
  const int markers = static_cast<int>(Nearest(density)) + 1;
  for (int i = 0; i < markers; ++i) rows[rnd.Random(SparseRows)] = QStringLiteral("1");
  for (int row = 0; row < SparseRows; ++row)
    if (rows[row] == QLatin1String("1"))
      rows[row] = QString::number(DrawScaleNote(rnd, g.Root, set, width));
  CopyRows(rows, SparseRows, 0, SparseRows);
  return g;
}

}  // namespace cantiva
