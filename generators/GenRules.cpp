/*
 * Shared generator rules: key offset sets, the rejection-sampled note draw, bar repetition and
 * rests, and the locked commit of a whole track. GenerateMelody builds on these to draw, repeat
 * and vary a melody phrase.
 */
#include "generators/GenRules.h"

#include <algorithm>

#include "platform/Numeric.h"

namespace cantiva {

const TOffsetSet MajorSet = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16};
const TOffsetSet MinorSet = {0, 2, 3, 5, 7, 8, 10, 12, 14, 15};

const TOffsetSet& KeySet(int keyIndex) { return keyIndex == 0 ? MajorSet : MinorSet; }

uint8_t DrawScaleNote(IRandom& rnd, int root, std::span<const int> set, int width) {
  const int w = static_cast<int>(Nearest(width));
  for (;;) {
    // Redraws until root + r hits a set offset: with root 60 and Major, r = 3 gives 63 and is
    // rejected; r = 4 gives 64 and is kept.
    const int r = rnd.Random(w);
    const uint8_t n = static_cast<uint8_t>(root + r);
    if (std::any_of(set.begin(), set.end(), [&](int s) { return int(n) == root + s; })) return n;
  }
}

void RepeatBar(TGenRows& rows) {
  // GenRows / BarRows is 6, so bars 1..5 become copies of bar 0.
  for (int bar = 1; bar < GenRows / BarRows; ++bar) CopyRows(rows, bar * BarRows, 0, BarRows);
}

void SetRests(TGenRows& rows, std::span<const int> restRows) {
  for (int r : restRows) rows[r] = QStringLiteral("0");
}

void CommitTrack(TMainState& s, int track, int keyTag, const TGenTrack& g) {
  // Tag, root and rows are written under FCriticalSection in one go; the grid column is track - 1.
  std::lock_guard lock(s.FCriticalSection);
  s.StrGrid.SetColumnTag(track - 1, keyTag);
  s.Root[track] = g.Root;
  for (int r = 0; r < GenRows; ++r) s.StrGrid.SetCells(track - 1, r, g.Rows[r]);
}

int CellNumber(const QString& cell) {
  bool ok = false;
  const int v = cell.toInt(&ok);
  return ok ? v : 0;
}

TStrGrid::TColumn GenerateMelody(IRandom& rnd, int root1, int keyTag, int width, int density) {
  TStrGrid::TColumn col;
  col.fill(QStringLiteral("0"));

  const int v = rnd.Random(6);
  // Even draws give a 32-row phrase and odd ones a 48-row phrase; both tile the 96 rows.
  const int L = (v % 2 == 0) ? 32 : 48;

  const int markers = static_cast<int>(Nearest(density + 9)) + 1;
  for (int i = 0; i < markers; ++i) col[rnd.Random(L)] = QStringLiteral("1");

  for (int row = 0; row < L; ++row)
    if (col[row] == QLatin1String("1"))
      col[row] = QString::number(DrawScaleNote(rnd, root1, KeySet(keyTag), width));

  auto repeatPhrase = [&] {
    if (L == 32) {
      CopyRows(col, 32, 0, 32);
      CopyRows(col, 64, 0, 32);
    } else {
      CopyRows(col, 48, 0, 48);
    }
  };
  repeatPhrase();

  // Rows 8..15, and for v >= 4 also rows 24..31, take earlier rows after the first repeat, so the
  // copies change too only if a later repeat runs.
  if (v >= 2) CopyRows(col, 8, 0, 8);
  if (v >= 4) CopyRows(col, 24, 16, 8);

  if (L == 32) {
    const int r = rnd.Random(4);
    if (r == 0 || r == 2) repeatPhrase();
  }
  {
    const int r = rnd.Random(4);
    if (r == 0 || r == 2) CopyRows(col, 48, 0, 48);
  }
  {
    const int r = rnd.Random(4);
    // Raises the second half by an octave and leaves rests at 0; roots of 84 and up skip this
    // step.
    if ((r == 1 || r == 3) && root1 < 84) {
      for (int row = 48; row < 96; ++row) {
        const int src = CellNumber(col[row - 48]);
        if (src != 0) col[row] = QString::number(static_cast<uint8_t>(src + 12));
      }
    }
  }
  return col;
}

TSongBeat SongBeat(int draw) {
  // RockBeat_4, _5, _10, _15, _23, _27 and ReggaeBeat_10.
  static constexpr TSongBeat Beats[7] = {
      {TBeatList::DrumBeats, 11}, {TBeatList::DrumBeats, 12}, {TBeatList::DrumBeats, 17},
      {TBeatList::DrumBeats, 22}, {TBeatList::DrumBeats, 30}, {TBeatList::DrumBeats, 34},
      {TBeatList::DrumBeat1, 11}};
  return Beats[draw];
}

}  // namespace cantiva
