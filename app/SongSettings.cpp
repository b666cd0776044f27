/*
 * Builds the root note names over 97 notes: i % 12 picks the pitch name and i / 12 the octave, so
 * i = 96 gives "C8".
 */
#include "app/SongSettings.h"

namespace cantiva {

QStringList RootNames() {
  static const char* const pitch[12] = {"C", "C#/Db", "D", "D#/Eb", "E", "F",
                                        "F#/Gb", "G", "G#/Ab", "A", "A#/Bb", "B"};
  QStringList names;
  for (int i = 0; i < 97; ++i) {
    const int oct = i / 12;
    const QString p = QString::fromLatin1(pitch[i % 12]);
    if (p.size() == 1) {
      names << p + QString::number(oct);
    } else {
      // "C0#/D0b": the octave follows each letter.
      const QString o = QString::number(oct);
      // For example, i = 13 gives "C1#/D1b".
      names << p.left(1) + o + QStringLiteral("#/") + p.mid(3, 1) + o + QStringLiteral("b");
    }
  }
  return names;
}

}  // namespace cantiva
