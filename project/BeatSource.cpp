/*
 * Parses the text form of a drum beat into a new song that holds only drum tracks, one source line
 * per track giving its key, volume and hit pattern. Field checks throw TSourceError, and
 * ParseBeatSource catches it per line, stops at the first error and reports it with its line. A
 * pattern of 1, 2, 3 or 6 bars is repeated to fill six bars, and each hit becomes a "1" cell in
 * the track's grid column.
 */
#include "project/BeatSource.h"

#include <QRegularExpression>
#include <utility>

#include "project/SourceText.h"

namespace cantiva {

namespace {

constexpr int Bars = 6;
constexpr int MinKey = 27, MaxKey = 87, MaxVolume = 126;

// Short names of the General MIDI percussion keys the beats use most.
const std::pair<const char*, int> KeyNames[] = {
    {"kick2", 35},    {"kick", 36},       {"stick", 37},    {"snare", 38},
    {"clap", 39},     {"esnare", 40},     {"floor2", 41},   {"hat", 42},
    {"floor", 43},    {"pedal", 44},      {"tom4", 45},     {"ohat", 46},
    {"tom3", 47},     {"tom2", 48},       {"crash", 49},    {"tom1", 50},
    {"ride", 51},     {"china", 52},      {"bell", 53},     {"tamb", 54},
    {"splash", 55},   {"cowbell", 56},    {"crash2", 57},   {"ride2", 59},
    {"bongo", 60},    {"bongo2", 61},     {"mconga", 62},   {"conga", 63},
    {"conga2", 64},   {"timbale", 65},    {"timbale2", 66}, {"agogo", 67},
    {"agogo2", 68},   {"cabasa", 69},     {"maracas", 70},  {"guiro", 73},
    {"guiro2", 74},   {"claves", 75},     {"block", 76},    {"block2", 77},
    {"cuica", 78},    {"cuica2", 79},     {"mtriangle", 80}, {"triangle", 81},
};

// A known name wins; otherwise a field starting with a digit is read as a number from 27 to 87,
// and anything else is an error.
int KeyField(const QString& s) {
  if (const auto k = DrumKeyByName(s)) return *k;
  if (!s.isEmpty() && s[0].isDigit()) return SourceNumber(s, MinKey, MaxKey, u"key"_qs);
  throw TSourceError{QStringLiteral("unknown drum key \"%1\"").arg(s)};
}

// The hits of one track over the six bars, one bool a step.
QList<bool> HitsField(const QString& text, int steps) {
  QString compact = text;
  compact.remove(QRegularExpression(QStringLiteral("\\s")));
  if (compact.isEmpty()) throw TSourceError{u"no hits given"_qs};
  const QStringList bars = compact.split(u'|');
  // Only counts that divide six are taken, so the repetition below ends at exactly six bars.
  if (bars.size() != 1 && bars.size() != 2 && bars.size() != 3 && bars.size() != Bars)
    throw TSourceError{QStringLiteral("%1 bars given; give 1, 2, 3 or 6").arg(bars.size())};

  QList<bool> given;
  for (int b = 0; b < bars.size(); ++b) {
    const QString& bar = bars[b];
    if (bar == u"%") {
      if (b == 0) throw TSourceError{u"bar 1 cannot repeat a bar before it"_qs};
      // Copies the steps of the bar just before, which may itself be a copy.
      given += given.mid((b - 1) * steps, steps);
      continue;
    }
    if (bar.size() != steps)
      throw TSourceError{QStringLiteral("bar %1 has %2 steps, a bar of this track has %3")
                       .arg(b + 1).arg(bar.size()).arg(steps)};
    for (const QChar c : bar) {
      if (c != u'x' && c != u'.')
        throw TSourceError{QStringLiteral("bar %1 holds '%2'; hits are 'x' and rests '.'")
                         .arg(b + 1).arg(c)};
      given.append(c == u'x');
    }
  }
  QList<bool> all;
  while (all.size() < Bars * steps) all += given;
  return all;
}

}  // namespace

std::optional<int> DrumKeyByName(const QString& name) {
  for (const auto& [n, key] : KeyNames)
    if (name == QLatin1String(n)) return key;
  return std::nullopt;
}

TBeatSource ParseBeatSource(const QStringList& lines) {
  TBeatSource res;
  // Indexed directly by track number 5 to 12, so slots 0 to 4 stay unused.
  bool seen[13] = {};
  bool anyHit = false;
  for (int i = 0; i < lines.size(); ++i) {
    // Everything from the first '#' is dropped, so a line holding only a comment is skipped.
    const QString line = lines[i].section(u'#', 0, 0).trimmed();
    if (line.isEmpty()) continue;
    try {
      const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")));
      if (f.size() < 4) throw TSourceError{u"expected: track, key, volume, hits"_qs};
      const int track = SourceNumber(f[0], 5, 12, u"track"_qs);
      if (seen[track]) throw TSourceError{QStringLiteral("track %1 is given twice").arg(track)};
      seen[track] = true;
      const int key = KeyField(f[1]);
      const int volume = SourceNumber(f[2], 0, MaxVolume, u"volume"_qs);
      // The track's rows divided over six bars give the steps each bar of its pattern must have.
      const int steps = StoredRows(track) / Bars;
      // Fields from the fourth on are joined again, so spaces may group the hits.
      const QList<bool> hits = HitsField(f.mid(3).join(u' '), steps);

      // DrumKey is indexed from track 5 and holds the key less 27, e.g. key 36 on track 5 stores 9
      // in DrumKey[0].
      res.Song.DrumKey[track - 5] = key - MinKey;
      res.Song.TrackVol[track - 1] = -volume;
      for (int r = 0; r < hits.size(); ++r) {
        if (!hits[r]) continue;
        // Only hits are written; rests leave the new song's cells as they are.
        res.Song.Grid.SetCells(track - 1, r, QStringLiteral("1"));
        anyHit = true;
      }
    } catch (const TSourceError& e) {
      res.ErrorLine = i + 1;
      res.Error = e.Text;
      return res;
    }
  }
  // A source without any hit is an error of the whole source, so ErrorLine stays 0.
  if (!anyHit) res.Error = u"the beat has no hits"_qs;
  return res;
}

}  // namespace cantiva
