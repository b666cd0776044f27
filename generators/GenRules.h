#pragma once
#include <array>
#include <cstdint>

#include "app/StrGrid.h"
#include "platform/Random.h"

namespace cantiva {

// Offsets in semitones above a root.
using TOffsetSet = std::array<int, 10>;
extern const TOffsetSet MajorSet;
extern const TOffsetSet MinorSet;

// The key copy in a column's Tag: 0 is Major, anything else Minor.
const TOffsetSet& KeySet(int keyIndex);

// The note draw shared by the generators: root + Random(width) until the
// offset is a member of the set; the note is formed in 8 bits.
uint8_t DrawScaleNote(IRandom& rnd, int root, const TOffsetSet& set, int width);

// Rows a..a+n-1 := rows src..src+n-1 of the same column.
void CopyRows(TStrGrid::TColumn& col, int a, int src, int n);

// Decimal text of a cell as a whole number; 0 for text that is not one.
int CellNumber(const QString& cell);

// The Melody generator's rows 0..191 of track 1 (steps 2 to 11), drawn from
// rnd with the song settings; the key is the copy in the column's Tag.
TStrGrid::TColumn GenerateMelody(IRandom& rnd, int root1, int keyTag, int width, int density);

}  // namespace cantiva
