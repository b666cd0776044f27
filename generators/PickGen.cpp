#include "generators/PickGen.h"

#include <utility>

namespace cantiva {

namespace {

// Entries 1..40; entry 0 is unused (k = 0 adds no pair).
constexpr std::array<std::pair<int, int>, 41> RestPairs = {{
    {0, 0},
    {1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 13}, {6, 14}, {7, 15},
    {1, 10}, {2, 11}, {3, 12}, {4, 13}, {5, 14}, {6, 15},
    {1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15},
    {1, 12}, {2, 13}, {3, 14}, {4, 15},
    {1, 13}, {2, 14}, {3, 15},
    {1, 14}, {2, 15},
    {1, 15},
    {5, 11}, {6, 10}, {7, 9},
    {4, 11}, {5, 10}, {6, 9},
    {4, 10}, {5, 9},
    {3, 10}, {4, 9},
    {3, 9},
    {2, 9},
}};

QString Cell(int note) { return QString::number(note); }

}  // namespace

TPickChord PickChord(int root2, int degree, int keyIndex) {
  const bool major = keyIndex == 0;
  static constexpr int DegreeOffsets[2][4] = {{0, 5, 7, 9}, {0, 5, 7, 3}};
  TPickChord c;
  c.R = static_cast<uint8_t>(root2 + DegreeOffsets[major ? 0 : 1][degree]);
  // Major: minor triad on the sixth only; Minor: major triad on the third only.
  const bool minorTriad = major ? degree == 3 : degree != 3;
  c.Tones = {0, minorTriad ? 3 : 4, 7};
  return c;
}

int PickUpperTone(const TPickChord& c, int tone) { return c.R + c.Tones[tone]; }

int PickThumbTone(const TPickChord& c, int tone) {
  const uint8_t low = static_cast<uint8_t>(c.R - 12);
  const uint8_t n = static_cast<uint8_t>(low + c.Tones[tone]);
  // Above 127 only when R - 12 + offset fell below 0: no MIDI note, so a rest.
  return n > 127 ? 0 : n;
}

TGenTrack GeneratePick(IRandom& rnd, int rootIndex, int keyIndex) {
  TGenTrack g;
  TGenRows& rows = g.Rows;

  const int choice = rnd.Random(4);
  g.Root = static_cast<int16_t>(choice == 0 || choice == 2 ? rootIndex : rootIndex + 12);

  // A thumb tone on row at, then three upper tones, each offset drawn anew.
  auto chordGroup = [&](int at) {
    const TPickChord c = PickChord(g.Root, rnd.Random(4), keyIndex);
    rows[at] = Cell(PickThumbTone(c, rnd.Random(3)));
    for (int i = 1; i <= 3; ++i) rows[at + i] = Cell(PickUpperTone(c, rnd.Random(3)));
    return c;
  };

  const TPickChord a = chordGroup(0);
  const QString thumbA = Cell(PickThumbTone(a, rnd.Random(3)));
  const int f = rnd.Random(3);
  if (f == 0) {
    rows[4] = thumbA;
    CopyRows(rows, 5, 1, 3);
  } else {
    chordGroup(4);
  }

  const TPickChord c = chordGroup(8);
  const QString thumbC = Cell(PickThumbTone(c, rnd.Random(3)));
  if (f == 2) {
    chordGroup(12);
  } else {
    rows[12] = thumbC;
    CopyRows(rows, 13, 9, 3);
  }

  const int b = rnd.Random(8);
  const int k = rnd.Random(41);
  if (b != 0) {
    rows[b] = rows[b + 8] = QStringLiteral("0");
    if (k >= 1) {
      const auto [r1, r2] = RestPairs[k];
      rows[r1] = rows[r2] = QStringLiteral("0");
    }
  }

  RepeatBar(rows);
  return g;
}

}  // namespace cantiva
