#pragma once
#include <QString>
#include <QStringList>
#include <optional>

#include "project/ProjectFile.h"

namespace cantiva {

// The readable source of a drum beat, from which the beat files are made.
// One line per drum track, '#' starts a comment:
//
//   <track 5..12>  <key>  <volume 0..126>  <hits>
//
// The key is a General MIDI percussion key (27..87) or one of the names of
// DrumKeyByName. The hits are 'x' and '.', 32 steps a bar on tracks 5 to 8
// and 16 on tracks 9 to 12; spaces only group them. '|' separates bars and a
// bar "%" repeats the one before. One, two, three or six bars are given; they
// repeat over the six bars of the song.
struct TBeatSource {
  TProjectData Song;  // a new song that holds the beat and nothing else
  int ErrorLine = 0;  // counted from 1; 0 for an error of the whole source
  QString Error;      // empty when the source was read

  bool Ok() const { return Error.isEmpty(); }
};

TBeatSource ParseBeatSource(const QStringList& lines);

// A percussion key by its short name ("kick", "snare", "hat", ...).
std::optional<int> DrumKeyByName(const QString& name);

}  // namespace cantiva
