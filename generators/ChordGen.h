#pragma once
#include <array>

#include "generators/GenRules.h"

namespace cantiva {

// Chord roots drawn above Root3: root, fourth, fifth, octave, in either key.
extern const std::array<int, 4> ChordSet;

// Root3: Root1 brought down by whole octaves into 37..48 (Root1 itself when
// it is 48 or below).
int16_t ChordRoot(int root1);

// The chord generator: rows 0..95 of track 3 and Root3. The density plays no
// part, the key only at play time.
TGenTrack GenerateChord(IRandom& rnd, int root1, int width);

}  // namespace cantiva
