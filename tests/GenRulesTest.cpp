#include "generators/GenRules.h"

#include <gtest/gtest.h>

#include <set>

namespace cantiva {
namespace {


// Rows 0..95 of a column as numbers.
std::vector<int> Notes(const TStrGrid::TColumn& col) {
  std::vector<int> v;
  for (int r = 0; r < 96; ++r) v.push_back(CellNumber(col[r]));
  return v;
}

TEST(GenRulesTest, DrawScaleNoteRejectsOffsetsOutsideTheSet) {
  // Offsets 1 and 3 are not in the Major set; 4 is.
  TScriptedRandom rnd{{17, 1}, {17, 3}, {17, 4}};
  EXPECT_EQ(DrawScaleNote(rnd, 60, MajorSet, 17), 64);
  EXPECT_EQ(rnd.Remaining(), 0u);
  // Minor: 3 is accepted.
  TScriptedRandom rnd2{{4, 1}, {4, 3}};
  EXPECT_EQ(DrawScaleNote(rnd2, 48, MinorSet, 4), 51);
}

TEST(GenRulesTest, ScriptedRandomFailsLoudly) {
  TScriptedRandom rnd{{5, 5}, {6, 2}, {5, 4}};
  EXPECT_THROW(rnd.Random(5), TScriptedRandom::Error);  // 5 does not fit Random(5)
  EXPECT_THROW(rnd.Random(5), TScriptedRandom::Error);  // Random(6) is due
  EXPECT_EQ(rnd.Random(5), 4);
  EXPECT_THROW(rnd.Random(5), TScriptedRandom::Error);  // script ran out
}

// Root "C3" (48), Major, width 17, density 1: 11 markers.
TEST(GenRulesTest, MelodyShortPhraseRepeatsThreeTimes) {
  TScriptedRandom rnd;
  rnd.Push(6, {0});                                         // v = 0: 32 rows, no variation
  rnd.Push(32, {0, 4, 8, 12, 16, 20, 24, 28, 0, 4, 8});    // 11 markers, three repeats
  rnd.Push(17, {1, 0, 2, 4, 5, 7, 9, 11, 12});              // notes; 1 is rejected first
  rnd.Push(4, {1, 1, 0});                                   // steps 9, 10: no; 11: no octave
  const auto col = GenerateMelody(rnd, 48, 0, 17, 1);
  EXPECT_EQ(rnd.Remaining(), 0u);

  std::vector<int> phrase(32, 0);
  const int notes[] = {48, 50, 52, 53, 55, 57, 59, 60};
  for (int i = 0; i < 8; ++i) phrase[i * 4] = notes[i];
  const auto got = Notes(col);
  for (int r = 0; r < 96; ++r) EXPECT_EQ(got[r], phrase[r % 32]) << "row " << r;
  for (int r = 96; r < 192; ++r) EXPECT_EQ(col[r], "0");
}

TEST(GenRulesTest, MelodyVariationIsRepeatedOnlyWhenStepNineSaysSo) {
  // v = 4: rows 8..15 := 0..7 and 24..31 := 16..23 after the repeat.
  for (int step9 : {0, 1}) {
    TScriptedRandom rnd;
    rnd.Push(6, {4});
    rnd.Push(32, {2, 18, 2, 2, 2, 2, 2, 2, 2, 2, 2});  // markers on rows 2 and 18
    rnd.Push(17, {4, 7});                              // row 2: 52, row 18: 55
    rnd.Push(4, {step9, 1, 0});
    const auto got = Notes(GenerateMelody(rnd, 48, 0, 17, 1));
    EXPECT_EQ(rnd.Remaining(), 0u);
    EXPECT_EQ(got[2], 52);
    EXPECT_EQ(got[10], 52);  // varied
    EXPECT_EQ(got[18], 55);
    EXPECT_EQ(got[26], 55);  // varied
    // The repeats carry the variation only after the second repeat.
    const int expect42 = step9 == 0 ? 52 : 0;
    EXPECT_EQ(got[42], expect42) << "step9 " << step9;
    EXPECT_EQ(got[74], expect42);
    EXPECT_EQ(got[34], 52);
    EXPECT_EQ(got[66], 52);
  }
}

TEST(GenRulesTest, MelodyLongPhraseAndOctaveRule) {
  struct Case {
    int root1;
    int octave;  // draw of step 11
    int expect48;
  };
  // Long phrase (v = 1) has no step-9 draw. The octave rule needs Root1 < 84.
  for (const Case c : {Case{48, 1, 60}, Case{48, 3, 60}, Case{48, 2, 48}, Case{83, 1, 95},
                       Case{84, 1, 84}}) {
    TScriptedRandom rnd;
    rnd.Push(6, {1});  // 48 rows
    rnd.Push(48, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 47});
    rnd.Push(17, {0, 16});  // row 0: root, row 47: root + 16
    rnd.Push(4, {0, c.octave});
    const auto got = Notes(GenerateMelody(rnd, c.root1, 0, 17, 1));
    EXPECT_EQ(rnd.Remaining(), 0u);
    EXPECT_EQ(got[0], c.root1);
    EXPECT_EQ(got[48], c.expect48) << c.root1 << " " << c.octave;
    EXPECT_EQ(got[95], c.expect48 + 16);
    EXPECT_EQ(got[50], 0);  // a rest stays a rest an octave up
  }
}

TEST(GenRulesTest, MelodyStaysInKeyWidthAndRows) {
  const int roots[] = {0, 36, 71, 72, 96};  // root indexes; Root1 = index + 12
  for (int seed = 0; seed < 12; ++seed)
    for (int ri : roots)
      for (int key : {0, 1})
        for (int width : {3, 4, 10, 17})
          for (int dens : {1, 20, 40}) {
            TSeededRandom rnd(seed * 7919 + ri * 31 + key * 7 + width + dens * 101);
            const int root1 = ri + 12;
            const auto col = GenerateMelody(rnd, root1, key, width, dens);
            std::set<int> allowed;
            for (int s : KeySet(key))
              if (s < width) allowed.insert(root1 + s);
            int phraseNotes = 0, notes = 0;
            for (int r = 0; r < 96; ++r) {
              ASSERT_NE(col[r], "1");
              const int n = CellNumber(col[r]);
              if (n == 0) continue;
              ++notes;
              if (r < 32) ++phraseNotes;
              const bool inKey = allowed.count(n) || (r >= 48 && root1 < 84 && allowed.count(n - 12));
              ASSERT_TRUE(inKey) << "note " << n << " row " << r << " root " << root1
                                 << " key " << key << " width " << width;
              ASSERT_LE(n, 124);
            }
            // At most Density + 10 markers, doubled at most by the variation copies.
            EXPECT_LE(phraseNotes, 2 * (dens + 10));
            // The variation copies of rows 0..7 and 16..23 can empty the
            // first bars when every marker fell between them; the song never
            // is empty.
            EXPECT_GE(notes, 1);
            for (int r = 96; r < 192; ++r) ASSERT_EQ(col[r], "0");
          }
}

}  // namespace
}  // namespace cantiva

namespace cantiva {
namespace {

// The demo projects are made from seeds at build time: a seed must draw the
// same numbers with every standard library. mt19937's first outputs for its
// default seed 5489 are fixed by the standard (3499211612, 581869302,
// 3890346734, 3586334585, 545404204); the draws are those taken modulo n.
TEST(GenRulesTest, SeededRandomDrawsTheSameNumbersEverywhere) {
  TSeededRandom a(5489), b(5489), c(5489);
  std::vector<int> tens, sixes, forties;
  for (int i = 0; i < 5; ++i) {
    tens.push_back(a.Random(10));
    sixes.push_back(b.Random(6));
    forties.push_back(c.Random(41));
  }
  EXPECT_EQ(tens, (std::vector<int>{2, 2, 4, 5, 4}));
  EXPECT_EQ(sixes, (std::vector<int>{2, 0, 2, 5, 4}));
  EXPECT_EQ(forties, (std::vector<int>{28, 8, 29, 10, 23}));
}

}  // namespace
}  // namespace cantiva
