#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "app/MainState.h"
#include "app/StrGrid.h"
#include "platform/Random.h"
#include "project/BeatLibrary.h"

namespace cantiva {

// Offsets in semitones above a root.
using TOffsetSet = std::array<int, 10>;
extern const TOffsetSet MajorSet;
extern const TOffsetSet MinorSet;

// The key copy in a column's Tag: 0 is Major, anything else Minor.
const TOffsetSet& KeySet(int keyIndex);

// The note draw shared by the generators: root + Random(width) until the
// offset is a member of the set; the note is formed in 8 bits.
uint8_t DrawScaleNote(IRandom& rnd, int root, std::span<const int> set, int width);

// Rows a..a+n-1 := rows src..src+n-1 of the same column.
template <size_t N>
void CopyRows(std::array<QString, N>& col, int a, int src, int n) {
  for (int i = 0; i < n; ++i) col[a + i] = col[src + i];
}

// The six bars of sixteen steps that Pick, Chord and Bass fill; the rows
// above them stay as they are.
constexpr int BarRows = 16;
constexpr int GenRows = 96;
using TGenRows = std::array<QString, GenRows>;

// A generator's new rows 0..95 and the root it chose.
struct TGenTrack {
  TGenRows Rows;
  int16_t Root = 0;
};

// Rows 16..95 := rows 0..15, bar by bar.
void RepeatBar(TGenRows& rows);

// Sets the given rows to "0".
void SetRests(TGenRows& rows, std::span<const int> restRows);

// Writes a generator's result into track (1..4) in one go under the song lock:
// the key copy into the column Tag, Root[track] and rows 0..95.
void CommitTrack(TMainState& s, int track, int keyTag, const TGenTrack& g);

// Decimal text of a cell as a whole number; 0 for text that is not one.
int CellNumber(const QString& cell);

// The Melody generator's rows 0..191 of track 1 (steps 2 to 11), drawn from
// rnd with the song settings; the key is the copy in the column's Tag.
TStrGrid::TColumn GenerateMelody(IRandom& rnd, int root1, int keyTag, int width, int density);

// The beat the Song button draws for Random(7): an item of the first beat
// list or of the reggae list.
struct TSongBeat {
  TBeatList List;
  int Index;
};
TSongBeat SongBeat(int draw);

}  // namespace cantiva
