#pragma once
#include "generators/GenRules.h"

namespace cantiva {

// Root4: Root1 brought down by at most seven octaves to the lowest value
// above 6, then raised by one octave (19..36 for song roots 12..108).
int16_t BassRoot(int root1);

// The bass generator: rows 0..95 of track 4 and Root4. One draw in fifteen
// gives a sparse three-bar line, played twice, whose note count follows the
// density; otherwise a bar with a rest pattern, repeated.
TGenTrack GenerateBass(IRandom& rnd, int root1, int keyTag, int width, int density);

}  // namespace cantiva
