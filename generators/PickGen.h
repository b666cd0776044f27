#pragma once
#include <array>
#include <cstdint>

#include "generators/GenRules.h"

namespace cantiva {

// One of the four picking chords of the key: root R (8-bit) and its tone
// offsets {0, third, 7}.
struct TPickChord {
  uint8_t R = 0;
  std::array<int, 3> Tones{};
};

// The chord of degree d (0..3) over root2; key 0 is Major, anything else Minor.
TPickChord PickChord(int root2, int degree, int keyIndex);

// An upper tone R + offset, and a thumb tone an octave lower formed in 8 bits.
// A thumb tone below note 0 wraps above 127; it is left free as 0.
int PickUpperTone(const TPickChord& c, int tone);
int PickThumbTone(const TPickChord& c, int tone);

// The finger-picking generator: rows 0..95 of track 2 and Root2, from the root
// list index and the key index. Width and density play no part.
TGenTrack GeneratePick(IRandom& rnd, int rootIndex, int keyIndex);

}  // namespace cantiva
