#include "generators/ChordGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace cantiva {
namespace {

std::set<int> ZeroRows(const TGenRows& rows) {
  std::set<int> z;
  for (int r = 0; r < BarRows; ++r)
    if (rows[r] == QLatin1String("0")) z.insert(r);
  return z;
}

TEST(ChordGen, RootFromSongRoot) {
  const std::pair<int, int> cases[] = {
      {12, 12}, {36, 36}, {37, 37}, {48, 48}, {49, 37}, {60, 48}, {61, 37}, {72, 48},
      {73, 37}, {84, 48}, {85, 37}, {96, 48}, {97, 37}, {103, 43}, {108, 48}, {109, 37},
  };
  for (auto [root1, root3] : cases) EXPECT_EQ(ChordRoot(root1), root3) << "Root1 " << root1;
}

// Root "C3#" (49) gives Root3 37; width 13 draws offsets 0..12, of which only
// 0, 5, 7 and 12 are taken.
TEST(ChordGen, ScriptedBarWithRestPattern) {
  TScriptedRandom rnd;
  rnd.Push(13, {3, 5,      // row 0: 3 refused, 5 taken
                0, 7, 12, 0,
                1, 2, 5,   // row 5: 1 and 2 refused
                5, 7, 7, 12,
                11, 0,     // row 10
                6, 7,      // row 11
                0, 5, 12, 0});
  rnd.Push(11, {5});       // rest pattern 5: chords on rows 0, 4, 8, 9, 12
  const TGenTrack g = GenerateChord(rnd, 49, 13);
  EXPECT_EQ(rnd.Remaining(), 0u);
  EXPECT_EQ(g.Root, 37);
  const std::vector<QString> bar = {"42", "0", "0", "0", "37", "0", "0",  "0",
                                    "44", "49", "0", "0", "37", "0", "0", "0"};
  for (int r = 0; r < GenRows; ++r) EXPECT_EQ(g.Rows[r], bar[r % BarRows]) << r;
}

// The eleven rest patterns of the bar, as tabled.
const std::vector<std::set<int>> Patterns = {
    {1, 3, 6, 8, 10, 13, 15},           {1, 3, 7, 9, 11, 15},
    {1, 4, 6, 9, 11, 14},               {1, 3, 5, 8, 10, 12, 14},
    {4, 6, 11, 13},                     {1, 2, 3, 5, 6, 7, 10, 11, 13, 14, 15},
    {1, 2, 4, 5, 7, 8, 11, 12, 14, 15}, {1, 2, 4, 5, 9, 10, 12, 13, 15},
    {1, 3, 6, 7, 9, 11, 14, 15},        {1, 3, 5, 9, 11, 13},
    {1, 5, 9, 13},
};

// Over seeds, song roots, keys and widths: each chord is Root3 plus an
// allowed offset below the width, the rests are exactly one pattern and the
// bar repeats six times; every pattern turns up.
TEST(ChordGen, SeededRunsStayInTheirSet) {
  std::set<size_t> seen;
  for (unsigned seed = 1; seed <= 20; ++seed)
    for (int root1 : {12, 36, 48, 49, 83, 108})
      for (int width : {3, 5, 6, 7, 8, 12, 13, 17}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " Root1 " << root1 << " width " << width);
        TSeededRandom rnd(seed);
        const TGenTrack g = GenerateChord(rnd, root1, width);
        ASSERT_EQ(g.Root, ChordRoot(root1));
        for (int r = 0; r < GenRows; ++r) {
          if (r >= BarRows) {
            ASSERT_EQ(g.Rows[r], g.Rows[r % BarRows]) << r;
          }
          const int n = g.Rows[r].toInt();
          if (n == 0) continue;
          const int off = n - g.Root;
          ASSERT_TRUE(off == 0 || off == 5 || off == 7 || off == 12) << r << ": " << n;
          ASSERT_LT(off, width) << r;
        }
        const auto it = std::find(Patterns.begin(), Patterns.end(), ZeroRows(g.Rows));
        ASSERT_NE(it, Patterns.end());
        seen.insert(it - Patterns.begin());
      }
  EXPECT_EQ(seen.size(), Patterns.size());
}

}  // namespace
}  // namespace cantiva
