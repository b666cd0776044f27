#include "generators/PickGen.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace cantiva {
namespace {

std::vector<int> Bar(const TGenRows& rows) {
  std::vector<int> v;
  for (int r = 0; r < BarRows; ++r) v.push_back(rows[r].toInt());
  return v;
}

std::set<int> ZeroRows(const TGenRows& rows) {
  std::set<int> z;
  for (int r = 0; r < BarRows; ++r)
    if (rows[r] == QLatin1String("0")) z.insert(r);
  return z;
}

using TDraws = std::vector<TScriptedRandom::TDraw>;

TDraws operator+(TDraws a, const TDraws& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The draws of one chord group: degree, thumb offset, three upper offsets.
TDraws Group(int degree, int thumb, int u1, int u2, int u3) {
  return {{4, degree}, {3, thumb}, {3, u1}, {3, u2}, {3, u3}};
}
// The choice of Root2 (Random(4)).
TDraws Choice(int v) { return {{4, v}}; }
// A thumb candidate or the finger pattern F (Random(3)).
TDraws Three(int v) { return {{3, v}}; }
// The rest draws b (Random(8)) and k (Random(41)).
TDraws Rests(int b, int k) { return {{8, b}, {41, k}}; }

struct TScriptCase {
  const char* name;
  int rootIndex;
  int key;
  TDraws script;
  int16_t root2;
  std::vector<int> bar;
};

// Hand-worked bars, root "C3" (index 36).
const TScriptCase ScriptCases[] = {
    {"F0_AACC_Major_upper", 36, 0,
     Choice(1) +                 // Root2 = 48
         Group(0, 2, 0, 1, 2) +  // A: C major, thumb G2, C E G
         Three(1) +              // thumb candidate of A: E2
         Three(0) +              // F = 0
         Group(3, 0, 2, 1, 0) +  // C: A minor (sixth), thumb A2, E C A
         Three(2) +              // thumb candidate of C: E3
         Rests(0, 17),           // b = 0: no rests, k ignored
     48,
     {43, 48, 52, 55, 40, 48, 52, 55, 45, 64, 60, 57, 52, 64, 60, 57}},
    {"F1_ABCC_Minor_lower", 36, 1,
     Choice(0) +                 // Root2 = 36
         Group(1, 1, 0, 0, 2) +  // A: F minor, thumb Ab1, F F C
         Three(2) +              // thumb candidate of A, unused
         Three(1) +              // F = 1
         Group(3, 2, 1, 2, 0) +  // B: Eb major (third), thumb Bb1, G Bb Eb
         Group(2, 0, 1, 1, 1) +  // C: G minor, thumb G1, Bb Bb Bb
         Three(1) +              // thumb candidate of C: Bb1
         Rests(3, 0),            // rows 3 and 11 rest, no pair
     36,
     {32, 41, 41, 0, 34, 43, 46, 39, 31, 46, 46, 0, 34, 46, 46, 46}},
    {"F2_ABCD_Major_upper", 36, 0,
     Choice(3) +                 // Root2 = 48
         Group(2, 0, 1, 2, 1) +  // A: G major
         Three(0) +              // thumb candidate of A, unused
         Three(2) +              // F = 2
         Group(1, 1, 0, 0, 0) +  // B: F major
         Group(0, 2, 2, 1, 0) +  // C: C major
         Three(1) +              // thumb candidate of C, unused
         Group(3, 1, 2, 2, 2) +  // D: A minor
         Rests(5, 29),           // rows 5, 13 and pair (5, 11)
     48,
     {43, 59, 62, 59, 45, 0, 53, 53, 43, 55, 52, 0, 48, 0, 64, 64}},
};

TEST(PickGen, ScriptedFingerPatterns) {
  for (const TScriptCase& c : ScriptCases) {
    SCOPED_TRACE(c.name);
    TScriptedRandom rnd;
    rnd.Push(c.script);
    const TGenTrack g = GeneratePick(rnd, c.rootIndex, c.key);
    EXPECT_EQ(rnd.Remaining(), 0u);
    EXPECT_EQ(g.Root, c.root2);
    EXPECT_EQ(Bar(g.Rows), c.bar);
    for (int r = BarRows; r < GenRows; ++r) ASSERT_EQ(g.Rows[r], g.Rows[r % BarRows]) << r;
  }
}

// The rest-pair table as laid out: k 1..28 are (a, a + gap) for gaps 8..14,
// then twelve pairs closing in on the middle of the bar.
std::vector<std::pair<int, int>> ExpectedRestPairs() {
  std::vector<std::pair<int, int>> p{{0, 0}};
  for (int gap = 8; gap <= 14; ++gap)
    for (int a = 1; a + gap <= 15; ++a) p.push_back({a, a + gap});
  for (auto pr : {std::pair{5, 11}, {6, 10}, {7, 9}, {4, 11}, {5, 10}, {6, 9}, {4, 10}, {5, 9},
                  {3, 10}, {4, 9}, {3, 9}, {2, 9}})
    p.push_back(pr);
  return p;
}

TEST(PickGen, RestTableOverEveryDraw) {
  const auto pairs = ExpectedRestPairs();
  ASSERT_EQ(pairs.size(), 41u);
  for (int b = 0; b < 8; ++b)
    for (int k = 0; k <= 40; ++k) {
      SCOPED_TRACE(testing::Message() << "b=" << b << " k=" << k);
      // Root2 48, F = 2, every draw 0: four groups of C major, no tone 0.
      TScriptedRandom rnd;
      rnd.Push(Choice(1) + Group(0, 0, 0, 0, 0) + Three(0) + Three(2) + Group(0, 0, 0, 0, 0) +
               Group(0, 0, 0, 0, 0) + Three(0) + Group(0, 0, 0, 0, 0) + Rests(b, k));
      const TGenTrack g = GeneratePick(rnd, 36, 0);
      std::set<int> expected;
      if (b != 0) {
        expected = {b, b + 8};
        if (k != 0) expected.insert({pairs[k].first, pairs[k].second});
      }
      EXPECT_EQ(rnd.Remaining(), 0u);
      EXPECT_EQ(ZeroRows(g.Rows), expected);
    }
}

TEST(PickGen, ChordsOfTheKey) {
  struct {
    int key, degree, r;
    std::array<int, 3> tones;
  } const cases[] = {
      {0, 0, 48, {0, 4, 7}}, {0, 1, 53, {0, 4, 7}}, {0, 2, 55, {0, 4, 7}}, {0, 3, 57, {0, 3, 7}},
      {1, 0, 48, {0, 3, 7}}, {1, 1, 53, {0, 3, 7}}, {1, 2, 55, {0, 3, 7}}, {1, 3, 51, {0, 4, 7}},
      {-1, 3, 51, {0, 4, 7}},  // no key selected counts as Minor
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " degree " << c.degree);
    const TPickChord ch = PickChord(48, c.degree, c.key);
    EXPECT_EQ(ch.R, c.r);
    EXPECT_EQ(ch.Tones, c.tones);
  }
}

// Root "C0" with the lower choice puts thumb tones below note 0; 8-bit
// arithmetic would make them 244..255, which is no MIDI note: they rest.
TEST(PickGen, ThumbTonesBelowNoteZeroRest) {
  struct {
    int degree, tone, thumb;
  } const cases[] = {
      {0, 0, 0}, {0, 1, 0}, {0, 2, 0},  // -12, -8, -5
      {1, 2, 0},                        // -7 + 7 = 0 exactly
      {1, 1, 0},                        // -3
      {2, 2, 2},                        // -5 + 7
      {3, 2, 4},                        // -3 + 7
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "degree " << c.degree << " tone " << c.tone);
    EXPECT_EQ(PickThumbTone(PickChord(0, c.degree, 0), c.tone), c.thumb);
  }
  // Upper tones of offset 0 over Root2 0 are 0 too: steps left free.
  TScriptedRandom rnd;  // lower choice, F = 0, every offset 0, no rests
  rnd.Push(Choice(0) + Group(0, 0, 0, 0, 0) + Three(0) + Three(0) + Group(0, 0, 0, 0, 0) +
           Three(0) + Rests(0, 0));
  const TGenTrack g = GeneratePick(rnd, 0, 0);
  EXPECT_EQ(g.Root, 0);
  EXPECT_EQ(rnd.Remaining(), 0u);
  EXPECT_EQ(Bar(g.Rows), std::vector<int>(16, 0));
}

TEST(PickGen, HighestTonesAtRootC8) {
  const TPickChord sixth = PickChord(108, 3, 0);
  EXPECT_EQ(PickUpperTone(sixth, 2), 124);
  EXPECT_EQ(PickThumbTone(sixth, 2), 112);
}

// Over many seeds, roots and keys: six identical bars, rows 0 and 8 never
// rest once Root2 is above 12, every tone a tone of one of the key's chords in its
// octave, and nothing outside 0..127.
TEST(PickGen, SeededRunsKeepTheirShape) {
  const int rootIndexes[] = {0, 5, 11, 12, 36, 60, 95, 96};
  for (unsigned seed = 1; seed <= 60; ++seed)
    for (int rootIndex : rootIndexes)
      for (int key : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " root " << rootIndex << " key " << key);
        TSeededRandom rnd(seed);
        const TGenTrack g = GeneratePick(rnd, rootIndex, key);
        ASSERT_TRUE(g.Root == rootIndex || g.Root == rootIndex + 12);
        std::set<int> uppers, thumbs{0};
        for (int d = 0; d < 4; ++d) {
          const TPickChord c = PickChord(g.Root, d, key);
          for (int t = 0; t < 3; ++t) {
            uppers.insert(PickUpperTone(c, t));
            thumbs.insert(PickThumbTone(c, t));
          }
        }
        for (int r = 0; r < GenRows; ++r) {
          const int n = g.Rows[r].toInt();
          ASSERT_EQ(g.Rows[r], QString::number(n)) << r;
          ASSERT_GE(n, 0) << r;
          ASSERT_LE(n, 127) << r;
          if (r >= BarRows) {
            ASSERT_EQ(g.Rows[r], g.Rows[r % BarRows]) << r;
          }
          if (r % 4 == 0) {
            ASSERT_TRUE(thumbs.count(n)) << r;
          } else if (n != 0) {
            ASSERT_TRUE(uppers.count(n)) << r;
          }
        }
        if (g.Root > 12) {
          EXPECT_NE(g.Rows[0], QLatin1String("0"));
          EXPECT_NE(g.Rows[8], QLatin1String("0"));
        }
      }
}

}  // namespace
}  // namespace cantiva
