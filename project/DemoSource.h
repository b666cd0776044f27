#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "project/ProjectFile.h"

namespace cantiva {

// The demo projects of the program folder, in the order a first run copies
// them to the project folder.
const QStringList& DemoNames();

// The readable source of a demo project. One setting a line; a word that
// begins with '#' starts a comment:
//
//   root <name>        C3, F3#, Bb2 ... (C3 is the root list's default, note 48)
//   key major|minor
//   tempo <20..160>
//   width <3..17>      density <1..40>      length <passes, 0 loops>
//   beat <beat name>   drums <percent>      (the beat's volumes scaled)
//   fit                (the tracks made to agree on the chords: the chord
//                      track follows the picking, bass and melody the chords,
//                      a hand-written chord track or picking leading)
//   track <1..4> <instrument 1..128> <volume 0..126> <part>
//
// where <part> is a generator with its seed, "melody 17", "pick 3",
// "chord 9", "bass 4", run with the song's root, key, width and density, or
// "notes" and sixteen cells a bar (note numbers or names, '.' for none), with
// '|' between bars and '%' repeating the bar before; 1, 2, 3 or 6 bars.
struct TDemoSource {
  TProjectData Song;
  QString Beat;       // empty: no drums
  int ErrorLine = 0;  // counted from 1; 0 for an error of the whole source
  QString Error;

  bool Ok() const { return Error.isEmpty(); }
};

// The beat of a demo by name, as its source gives it; nothing when there is
// no such beat.
using TBeatLookup = std::function<std::optional<TProjectData>(const QString& name)>;

TDemoSource ParseDemoSource(const QStringList& lines, const TBeatLookup& beats);

// The notes an instrument of the list (General MIDI program 0..127) plays
// well, lowest and highest, as a player holds it: a bass no lower than a
// four-string's E1 (28), a guitar below C6 (84). The demo tool keeps every
// fitted part within it.
struct TNoteRange {
  int Low = 0, High = 127;
};
TNoteRange PlayableRange(int program);

// A note by name: "C3" is 48, "F3#" or "F#3" 54, "Bb2" 46.
std::optional<int> NoteByName(const QString& name);

}  // namespace cantiva
