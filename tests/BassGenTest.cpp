#include "generators/BassGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace cantiva {
namespace {

std::set<int> ZeroRows(const TGenRows& rows, int n = BarRows) {
  std::set<int> z;
  for (int r = 0; r < n; ++r)
    if (rows[r] == QLatin1String("0")) z.insert(r);
  return z;
}

TEST(BassGen, RootFromSongRoot) {
  const std::pair<int, int> cases[] = {
      {12, 24}, {18, 30}, {19, 19}, {30, 30}, {31, 19}, {42, 30}, {43, 19}, {48, 24},
      {54, 30}, {55, 19}, {66, 30}, {67, 19}, {78, 30}, {79, 19}, {90, 30}, {91, 19},
      {103, 31}, {108, 36},
  };
  for (auto [root1, root4] : cases) EXPECT_EQ(BassRoot(root1), root4) << "Root1 " << root1;
}

// Root "C3" (48): Root4 24. Major key, width 5: offsets 0, 2 and 4 are taken,
// 1 and 3 refused.
TEST(BassGen, ScriptedBarPattern) {
  TScriptedRandom rnd;
  rnd.Push(5, {0, 1, 2, 3, 4, 4, 2, 0, 0, 2, 4, 0, 2, 1, 0, 4, 2, 4, 0});
  rnd.Push(15, {4});  // rest pattern 4
  const TGenTrack g = GenerateBass(rnd, 48, 0, 5, 40);
  EXPECT_EQ(rnd.Remaining(), 0u);
  EXPECT_EQ(g.Root, 24);
  // Drawn bar 24 26 28 28 26 24 24 26 28 24 26 24 28 26 28 24, then rests.
  const std::vector<QString> bar = {"0", "0", "28", "28", "0", "0", "24", "0",
                                    "28", "0", "0", "0", "28", "26", "0", "0"};
  for (int r = 0; r < GenRows; ++r) EXPECT_EQ(g.Rows[r], bar[r % BarRows]) << r;
}

// Root "G7" (103): Root4 31. Minor key, width 4, density 2: the bar is drawn
// and dropped; three markers, one row drawn twice.
TEST(BassGen, ScriptedSparseLine) {
  TScriptedRandom rnd;
  for (int i = 0; i < 16; ++i) rnd.Push({4, 0});
  rnd.Push(15, {14});        // sparse line
  rnd.Push(48, {40, 5, 40});  // markers
  rnd.Push(4, {1, 3,          // row 5: 1 refused, 3 taken
               2});           // row 40
  const TGenTrack g = GenerateBass(rnd, 103, 1, 4, 2);
  EXPECT_EQ(rnd.Remaining(), 0u);
  EXPECT_EQ(g.Root, 31);
  for (int r = 0; r < GenRows; ++r) {
    const char* want = (r % 48 == 5) ? "34" : (r % 48 == 40) ? "33" : "0";
    EXPECT_EQ(g.Rows[r], QLatin1String(want)) << r;
  }
}

// The fourteen rest patterns of the bar, as tabled.
const std::vector<std::set<int>> Patterns = {
    {1, 3, 4, 6, 7, 9, 11, 12, 13, 15}, {1, 3, 5, 8, 10, 12, 14, 15},
    {1, 3, 4, 6, 8, 9, 10, 13, 15},     {1, 4, 6, 8, 9, 12, 13, 15},
    {0, 1, 4, 5, 7, 9, 10, 11, 14, 15}, {0, 2, 4, 5, 7, 8, 10, 12, 13, 15},
    {0, 2, 3, 5, 7, 8, 10, 11, 13, 15}, {0, 3, 4, 5, 7, 8, 11, 13, 15},
    {0, 2, 4, 5, 7, 8, 11, 13, 15},     {0, 2, 4, 5, 8, 9, 11, 13, 15},
    {0, 2, 3, 5, 6, 8, 9, 11, 13, 15},  {0, 3, 6, 10, 12, 14, 15},
    {0, 3, 6, 10, 12, 14},              {0, 3, 6, 7, 11, 12, 14, 15},
};

// Over seeds, roots, keys, widths and densities: notes of the key above Root4
// below the width, and the line is either a patterned bar repeated six times
// or a sparse three-bar line, played twice, with at most density + 1 notes.
TEST(BassGen, SeededRunsMatchAPatternOrTheSparseLine) {
  std::set<size_t> seen;
  int sparse = 0;
  for (unsigned seed = 1; seed <= 40; ++seed)
    for (int root1 : {12, 18, 19, 48, 90, 91, 103, 108})
      for (int key : {0, 1})
        for (int width : {3, 4, 9, 17})
          for (int density : {1, 40}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " Root1 " << root1 << " key " << key
                                            << " width " << width << " density " << density);
            TSeededRandom rnd(seed * 7919 + root1);
            const TGenTrack g = GenerateBass(rnd, root1, key, width, density);
            ASSERT_EQ(g.Root, BassRoot(root1));
            const TOffsetSet& set = KeySet(key);
            for (int r = 0; r < GenRows; ++r) {
              const int n = g.Rows[r].toInt();
              if (n == 0) continue;
              const int off = n - g.Root;
              ASSERT_NE(std::find(set.begin(), set.end(), off), set.end()) << r << ": " << n;
              ASSERT_LT(off, width) << r;
            }
            const bool barRepeats = [&] {
              for (int r = BarRows; r < GenRows; ++r)
                if (g.Rows[r] != g.Rows[r % BarRows]) return false;
              return true;
            }();
            const auto it = std::find(Patterns.begin(), Patterns.end(), ZeroRows(g.Rows));
            if (barRepeats && it != Patterns.end()) {
              seen.insert(it - Patterns.begin());
              continue;
            }
            ++sparse;
            for (int r = 48; r < GenRows; ++r) ASSERT_EQ(g.Rows[r], g.Rows[r - 48]) << r;
            EXPECT_LE(48 - static_cast<int>(ZeroRows(g.Rows, 48).size()), density + 1);
          }
  EXPECT_EQ(seen.size(), Patterns.size());
  EXPECT_GT(sparse, 0);  // one run in fifteen
}

}  // namespace
}  // namespace cantiva
