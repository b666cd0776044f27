#include "project/DemoSource.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "generators/BassGen.h"
#include "generators/ChordGen.h"
#include "generators/GenRules.h"
#include "generators/PickGen.h"
#include "platform/Random.h"
#include "project/SourceText.h"

namespace cantiva {

namespace {

constexpr int Bars = 6, BarSteps = 16;

void ExpectFields(const QStringList& f, int n, const QString& form) {
  if (f.size() != n) throw TSourceError{QStringLiteral("expected: %1").arg(form)};
}

// Rows 0..95 of a hand-written part.
TGenRows NotesField(const QStringList& cells, bool chord) {
  QStringList bars = cells.join(u' ').split(u'|');
  if (bars.size() != 1 && bars.size() != 2 && bars.size() != 3 && bars.size() != Bars)
    throw TSourceError{QStringLiteral("%1 bars given; give 1, 2, 3 or 6").arg(bars.size())};
  QStringList given;
  for (int b = 0; b < bars.size(); ++b) {
    const QStringList bar = bars[b].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (bar == QStringList{u"%"_qs}) {
      if (b == 0) throw TSourceError{u"bar 1 cannot repeat a bar before it"_qs};
      given += given.mid((b - 1) * BarSteps, BarSteps);
      continue;
    }
    if (bar.size() != BarSteps)
      throw TSourceError{QStringLiteral("bar %1 has %2 cells, a bar has %3").arg(b + 1).arg(bar.size()).arg(BarSteps)};
    for (const QString& c : bar) {
      if (c == u".") {
        given.append(u"0"_qs);
        continue;
      }
      std::optional<int> note = NoteByName(c);
      if (!note && !c.isEmpty() && c[0].isDigit()) note = SourceNumber(c, 1, 127, u"note"_qs);
      if (!note || *note < 1 || *note > 127) throw TSourceError{QStringLiteral("bar %1 holds \"%2\", not a note").arg(b + 1).arg(c)};
      if (chord && *note > 60) throw TSourceError{QStringLiteral("chord root \"%1\" above C4").arg(c)};
      given.append(QString::number(*note));
    }
  }
  TGenRows rows;
  for (int r = 0; r < GenRows; ++r) rows[r] = given[r % given.size()];
  return rows;
}

// The chord that sounds on each row: pitch classes and the root's class.
struct TChordAt {
  std::array<bool, 12> Pcs{};
  int Root = -1;  // -1: no harmony known
  bool Has(int note) const { return Root >= 0 && Pcs[((note % 12) + 12) % 12]; }
};
using THarmony = std::array<TChordAt, GenRows>;

int CellOf(const TProjectData& s, int track, int row) { return CellNumber(s.Grid.Cells(track - 1, row)); }
bool TrackUsed(const TProjectData& s, int track) {
  for (int r = 0; r < GenRows; ++r)
    if (CellOf(s, track, r) != 0) return true;
  return false;
}

TChordAt Triad(int root, int third) {
  TChordAt c;
  c.Root = root % 12;
  for (int t : {0, third, 7}) c.Pcs[(root + t) % 12] = true;
  return c;
}

// Each group of four picking steps plays one of the key's four chords: the
// first whose tones hold every note of the group.
std::array<int, 4> PickDegrees(const TProjectData& s) {
  std::array<int, 4> degrees{};
  for (int g = 0; g < 4; ++g)
    for (int d = 0; d < 4; ++d) {
      const TPickChord c = PickChord(s.Roots[0], d, s.Key);
      const TChordAt chord = Triad(c.R, c.Tones[1]);
      bool all = true;
      for (int r = 4 * g; r < 4 * g + 4; ++r)
        if (const int n = CellOf(s, 2, r); n != 0 && !chord.Has(n)) all = false;
      if (all) {
        degrees[g] = d;
        break;
      }
    }
  return degrees;
}

// The chord track's strum sounding on each row, looping the six bars: the
// key's triad on the last chord cell at or before it.
THarmony Strums(const TProjectData& s) {
  THarmony h;
  if (!TrackUsed(s, 3)) return h;
  int last = 0;
  for (int r = GenRows - 1; r >= 0 && last == 0; --r) last = CellOf(s, 3, r);
  for (int r = 0; r < GenRows; ++r) {
    if (const int n = CellOf(s, 3, r); n != 0) last = n;
    h[r] = Triad(last, s.Key == 0 ? 4 : 3);
  }
  return h;
}

// The chord of the key that holds every note a hand-written picking plays in
// a beat, the tonic, subdominant and dominant tried first; none when no chord
// of the key does.
TChordAt WrittenPickChord(const TProjectData& s, int row) {
  static constexpr int MajorDegrees[][2] = {{0, 4}, {5, 4}, {7, 4}, {9, 3}, {2, 3}, {4, 3}};
  static constexpr int MinorDegrees[][2] = {{0, 3}, {5, 3}, {7, 3}, {3, 4}, {8, 4}, {10, 4}, {7, 4}};
  const int tonic = s.RootIndex + 12;
  const auto holdsBeat = [&](const TChordAt& c) {
    for (int r = row - row % 4; r < row - row % 4 + 4; ++r)
      if (const int n = CellOf(s, 2, r); n != 0 && !c.Has(n)) return false;
    return true;
  };
  for (const auto& d : s.Key == 0 ? std::span<const int[2]>(MajorDegrees) : std::span<const int[2]>(MinorDegrees))
    if (const TChordAt c = Triad(tonic + d[0], d[1]); holdsBeat(c)) return c;
  return {};
}

// The harmony the other tracks fit: a hand-written chord track's triads, else
// the picking chords when track 2 plays, else the chord track's triads, each
// sounding until the next.
THarmony Harmony(const TProjectData& s, const std::array<bool, 5>& generated) {
  THarmony h;
  if (TrackUsed(s, 3) && !generated[3]) return Strums(s);
  if (TrackUsed(s, 2) && !generated[2]) {
    // A beat the picking leaves empty goes on with the chord before it.
    for (int r = 0; r < GenRows; ++r) {
      bool picked = false;
      for (int x = r - r % 4; x < r - r % 4 + 4; ++x) picked = picked || CellOf(s, 2, x) != 0;
      if (picked) h[r] = WrittenPickChord(s, r);
    }
    for (int pass = 0; pass < 2; ++pass)
      for (int r = 0; r < GenRows; ++r)
        if (h[r].Root < 0) h[r] = h[(r + GenRows - 1) % GenRows];
    return h;
  }
  if (!TrackUsed(s, 2)) return Strums(s);
  const std::array<int, 4> degrees = PickDegrees(s);
  for (int r = 0; r < GenRows; ++r) {
    const TPickChord c = PickChord(s.Roots[0], degrees[(r % BarSteps) / 4], s.Key);
    h[r] = Triad(c.R, c.Tones[1]);
  }
  return h;
}

// The note of pitch class pc nearest above or at low.
int NoteAtOrAbove(int low, int pc) { return low + (((pc - low) % 12) + 12) % 12; }

// Two pitch classes a semitone apart rub, wherever they sound.
bool Rubs(int a, int b) {
  const int d = (((a - b) % 12) + 12) % 12;
  return d == 1 || d == 11;
}
bool RubsWith(int note, const TChordAt& c) {
  if (c.Root < 0) return false;
  for (int pc = 0; pc < 12; ++pc)
    if (c.Pcs[pc] && Rubs(note, pc)) return true;
  return false;
}

// The note moved by octaves into the range, or left as it is when it cannot be.
int IntoRange(int note, const TNoteRange& range) {
  while (note < range.Low && note + 12 <= range.High) note += 12;
  while (note > range.High && note - 12 >= range.Low) note -= 12;
  return note;
}

// The note a track sounds on a row, looping the six bars: its last note at or
// before it (a note rings until the track's next).
int SoundingOf(const TProjectData& s, int track, int row) {
  for (int k = 0; k < GenRows; ++k)
    if (const int n = CellOf(s, track, (row - k + GenRows) % GenRows)) return n;
  return 0;
}

// The beats on which the drums strike the swung off-beat (the sixth of the
// beat's eight 32nd steps) and leave its straight "and", when the beat swings
// on more beats than it plays straight "and"s: a drag in a straight fill is
// no swing.
std::array<bool, GenRows / 4> SwungBeats(const TProjectData& s) {
  std::array<bool, GenRows / 4> swung{};
  int swungBeats = 0, straightBeats = 0;
  for (int beat = 0; beat < GenRows / 4; ++beat) {
    bool off = false, straight = false;
    for (int t = 5; t <= 8; ++t) {
      off = off || CellNumber(s.Grid.Cells(t - 1, 8 * beat + 5)) != 0;
      straight = straight || CellNumber(s.Grid.Cells(t - 1, 8 * beat + 4)) != 0;
    }
    swung[beat] = off && !straight;
    swungBeats += swung[beat];
    straightBeats += straight;
  }
  if (swungBeats <= straightBeats) swung = {};
  return swung;
}

// The share of the melody's sounding steps on which it is the highest note,
// the chord track's fifth, the picking and the bass below or at it.
double TopShare(const TProjectData& s) {
  int steps = 0, top = 0;
  for (int r = 0; r < GenRows; ++r) {
    const int m = SoundingOf(s, 1, r);
    if (m == 0) continue;
    const int chord = SoundingOf(s, 3, r);
    const int others = std::max({SoundingOf(s, 2, r), chord != 0 ? chord + 7 : 0, SoundingOf(s, 4, r)});
    ++steps;
    top += m >= others;
  }
  return steps == 0 ? 1.0 : double(top) / steps;
}

// A generated part moved into its instrument's range by octaves: a melody as
// a whole while its lowest note is below it, so the line keeps its shape,
// then any note still outside on its own.
void FitRange(TProjectData& s, int track) {
  // A close triad rooted below C3 sounds muddy.
  const TNoteRange range = track == 3 ? TNoteRange{std::max(48, PlayableRange(s.Instr[2]).Low), 60}
                                      : PlayableRange(s.Instr[track - 1]);
  int lowest = 128, highest = 0;
  for (int r = 0; r < GenRows; ++r)
    if (const int n = CellOf(s, track, r); n != 0) lowest = std::min(lowest, n), highest = std::max(highest, n);
  if (lowest > highest) return;
  int shift = 0;
  while (track == 1 && lowest + shift < range.Low) shift += 12;
  for (int r = 0; r < GenRows; ++r)
    if (const int n = CellOf(s, track, r); n != 0)
      s.Grid.SetCells(track - 1, r, QString::number(IntoRange(n + shift, range)));
}

// The generated tracks made to agree (hand-written ones stay as written):
// the chord track strums the picking chords and changes with them, a picked
// chord never rings on into the next, the bass holds chord tones and the
// root on each chord's first step, and the melody leaves the chord only for a
// passing sixteenth and never holds a note a semitone from the chord under it.
void FitToHarmony(TProjectData& s, const std::array<bool, 5>& generated) {
  for (int track = 1; track <= 4; ++track)
    if (generated[track]) FitRange(s, track);
  const THarmony h = Harmony(s, generated);
  if (h[0].Root < 0) return;
  auto set = [&](int track, int row, int note) { s.Grid.SetCells(track - 1, row, QString::number(note)); };

  if (TrackUsed(s, 2) && generated[3]) {
    const std::array<int, 4> degrees = PickDegrees(s);
    const int root3 = ChordRoot(s.RootIndex + 12);
    const TNoteRange range{std::max(48, PlayableRange(s.Instr[2]).Low), 60};
    // The chord track strums the key's own triad quality, so the one chord
    // of the other quality is played as the tonic, which shares two tones.
    auto chordOf = [&](int r) {
      const int d = degrees[(r % BarSteps) / 4] == 3 ? 0 : degrees[(r % BarSteps) / 4];
      return IntoRange(NoteAtOrAbove(root3, PickChord(s.Roots[0], d, s.Key).R % 12), range);
    };
    for (int r = 0; r < GenRows; ++r)
      if (CellOf(s, 3, r) != 0) set(3, r, chordOf(r));
    // Where the picking changes chord on a rest of the chord track, the old
    // chord would ring on: the new one is strummed there.
    for (int pass = 0; pass < 2; ++pass)
      for (int r = 0; r < GenRows; r += 4) {
        if (CellOf(s, 3, r) != 0) continue;
        int sounding = 0;
        for (int k = 1; k <= GenRows && sounding == 0; ++k) sounding = CellOf(s, 3, (r - k + GenRows) % GenRows);
        if (sounding % 12 != chordOf(r) % 12) set(3, r, chordOf(r));
      }
  }
  if (TrackUsed(s, 2) && generated[2]) {
    // A rest on the first step of a new chord would let the old one ring
    // into it: the thumb plays the new root there.
    const std::array<int, 4> degrees = PickDegrees(s);
    for (int r = 0; r < GenRows; r += 4) {
      const int g = (r % BarSteps) / 4, before = (g + 3) % 4;
      if (CellOf(s, 2, r) != 0 || degrees[g] == degrees[before]) continue;
      const TPickChord c = PickChord(s.Roots[0], degrees[g], s.Key);
      set(2, r, IntoRange(PickThumbTone(c, 0) != 0 ? PickThumbTone(c, 0) : c.R, PlayableRange(s.Instr[1])));
    }
  }
  if (generated[4]) {
    const TNoteRange range = PlayableRange(s.Instr[3]);
    for (int r = 0; r < GenRows; ++r) {
      const int n = CellOf(s, 4, r);
      if (n == 0) continue;
      if (!h[r].Has(n) || r % 4 == 0) set(4, r, IntoRange(NoteAtOrAbove(s.Roots[2], h[r].Root), range));
    }
  }
  if (!generated[1]) return;
  // A swung beat plays its off-beat a 32nd after the melody's sixteenth
  // "and": under it the melody keeps to the beats, so it never flams. A note
  // off an empty beat comes onto it.
  const std::array<bool, GenRows / 4> swung = SwungBeats(s);
  for (int r = 0; r < GenRows; ++r)
    if (const int n = CellOf(s, 1, r); n != 0 && r % 4 >= 2 && swung[r / 4]) {
      const int beat = r - r % 4;
      if (CellOf(s, 1, beat) == 0) set(1, beat, n);
      set(1, r, 0);
    }
  // A passing note may leave the chord, but not a semitone from the bass.
  auto rubsBass = [&](int note, int r) { const int b = SoundingOf(s, 4, r); return b != 0 && Rubs(note, b); };
  for (int r = 0; r < GenRows; ++r) {
    const int n = CellOf(s, 1, r);
    if (n == 0 || (h[r].Has(n) && !rubsBass(n, r))) continue;
    const bool passing = r + 1 < GenRows && CellOf(s, 1, r + 1) != 0 && r % 2 == 1;
    if (passing && !rubsBass(n, r)) continue;
    for (int step : {-1, 1, -2, 2, -3, 3})
      if (h[r].Has(n + step) && !rubsBass(n + step, r)) {
        set(1, r, n + step);
        break;
      }
  }
  // A note held on over a chord change must suit the chords it sounds over:
  // another tone of its first chord that rubs with none of them, else the
  // new chord's nearest tone struck where the rub would begin.
  const THarmony strums = Strums(s);
  auto rubsAt = [&](int note, int r) { return RubsWith(note, h[r]) || RubsWith(note, strums[r]); };
  const TNoteRange range = PlayableRange(s.Instr[0]);
  for (int guard = 0; guard < 4 * GenRows; ++guard) {
    bool changed = false;
    for (int r = 0; r < GenRows && !changed; ++r) {
      const int n = CellOf(s, 1, r);
      if (n == 0) continue;
      int end = r + 1;
      while (end < r + GenRows && CellOf(s, 1, end % GenRows) == 0) ++end;
      if (end - r < 2) continue;  // a sixteenth passes
      int rub = -1;
      for (int x = r; x < end && rub < 0; ++x)
        if (rubsAt(n, x % GenRows)) rub = x;
      if (rub < 0) continue;
      int best = 0;
      for (int step : {-1, 1, -2, 2, -3, 3, -4, 4, -5, 5}) {
        const int m = n + step;
        if (m < range.Low || m > range.High || !h[r].Has(m)) continue;
        bool fits = true;
        for (int x = r; x < end && fits; ++x) fits = !rubsAt(m, x % GenRows);
        if (fits) {
          best = m;
          break;
        }
      }
      if (best != 0) {
        set(1, r, best);
        changed = true;
        continue;
      }
      const int at = rub % GenRows;
      for (int step : {0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5})
        if (const int m = n + step; m >= range.Low && m <= range.High && h[at].Has(m) && !RubsWith(m, strums[at])) {
          if (m != CellOf(s, 1, at)) {
            set(1, at, m);
            changed = true;
          }
          break;
        }
    }
    if (!changed) break;
  }
  // A note the chord moved past the range's edge goes back by an octave.
  for (int r = 0; r < GenRows; ++r)
    if (const int n = CellOf(s, 1, r); n != 0 && IntoRange(n, range) != n) set(1, r, IntoRange(n, range));
  // No leap over an octave to a note less than a beat later: the second
  // note comes an octave towards the first; twice round, as the six bars loop.
  for (int x = 0; x < 2 * GenRows; ++x) {
    const int r = x % GenRows;
    const int a = CellOf(s, 1, r);
    if (a == 0) continue;
    int next = r + 1;
    while (next < r + 4 && CellOf(s, 1, next % GenRows) == 0) ++next;
    if (next == r + 4) continue;
    const int b = CellOf(s, 1, next % GenRows);
    int m = b;
    while (m - a > 12 && m - 12 >= range.Low) m -= 12;
    while (a - m > 12 && m + 12 <= range.High) m += 12;
    if (m != b) set(1, next % GenRows, m);
  }
  // A line low in its instrument's range, its middle in the bottom quarter and
  // its top under the range's middle, sounds dull and buried: an octave up.
  {
    int lowest = 128, highest = 0;
    for (int r = 0; r < GenRows; ++r)
      if (const int n = CellOf(s, 1, r); n != 0) lowest = std::min(lowest, n), highest = std::max(highest, n);
    if (lowest <= highest && 2 * (lowest + highest) < 3 * range.Low + range.High &&
        2 * highest < range.Low + range.High && highest + 12 <= range.High)
      for (int r = 0; r < GenRows; ++r)
        if (const int n = CellOf(s, 1, r); n != 0) set(1, r, n + 12);
  }
  // The melody leads: it goes up by octaves, while its range allows, until it
  // is the highest note on four of five of its steps.
  for (int octave = 0; octave < 3 && TopShare(s) < 0.8; ++octave) {
    int highest = 0;
    for (int r = 0; r < GenRows; ++r) highest = std::max(highest, CellOf(s, 1, r));
    if (highest + 12 > range.High) break;
    for (int r = 0; r < GenRows; ++r)
      if (const int n = CellOf(s, 1, r); n != 0) set(1, r, n + 12);
  }
}

}  // namespace

TNoteRange PlayableRange(int program) {
  struct TSpan {
    int First, Last, Low, High;  // programs First..Last
  };
  static constexpr TSpan spans[] = {
      {0, 3, 21, 108},   {4, 5, 28, 100},   {6, 7, 29, 89},    {8, 8, 60, 108},   {9, 9, 79, 108},
      {10, 10, 60, 96},  {11, 11, 53, 89},  {12, 12, 36, 96},  {13, 13, 65, 108}, {14, 14, 60, 77},
      {15, 15, 50, 88},  {16, 18, 36, 96},  {19, 19, 24, 96},  {20, 20, 41, 89},  {21, 21, 41, 93},
      {22, 22, 60, 96},  {23, 23, 41, 93},  {24, 30, 40, 83},  {31, 31, 52, 83},  {32, 39, 28, 67},
      {40, 40, 55, 100}, {41, 41, 48, 88},  {42, 42, 36, 84},  {43, 43, 28, 67},  {44, 45, 28, 96},
      {46, 46, 24, 103}, {47, 47, 38, 60},  {48, 51, 28, 100}, {52, 53, 40, 84},  {54, 55, 36, 96},
      {56, 56, 54, 86},  {57, 57, 40, 77},  {58, 58, 26, 65},  {59, 59, 55, 84},  {60, 60, 35, 77},
      {61, 61, 40, 86},  {62, 63, 36, 96},  {64, 64, 56, 88},  {65, 65, 49, 81},  {66, 66, 44, 76},
      {67, 67, 36, 69},  {68, 68, 58, 93},  {69, 69, 52, 84},  {70, 70, 34, 75},  {71, 71, 50, 94},
      {72, 72, 74, 108}, {73, 73, 60, 98},  {74, 74, 72, 98},  {75, 75, 60, 96},  {76, 76, 60, 96},
      {77, 77, 62, 93},  {78, 78, 74, 98},  {79, 79, 60, 89},  {80, 103, 36, 96}, {104, 104, 48, 84},
      {105, 105, 50, 84}, {106, 107, 48, 84}, {108, 108, 60, 88}, {109, 109, 67, 81}, {110, 110, 55, 100},
      {111, 111, 60, 84}, {112, 112, 72, 108}, {113, 113, 60, 84}, {114, 114, 62, 89}, {115, 127, 36, 96},
  };
  for (const TSpan& t : spans)
    if (program >= t.First && program <= t.Last) return {t.Low, t.High};
  return {};
}

const QStringList& DemoNames() {
  static const QStringList names = {
      u"Demo in B3m_1"_qs,      u"Demo in C3_14"_qs,      u"Demo in C3_15"_qs,
      u"Demo in C4_11"_qs,      u"Demo song in B3m_1"_qs, u"Demo song in B3m_2"_qs,
      u"Demo song in B3m_4"_qs, u"Demo song in B5_1"_qs,  u"Demo song in C3_2"_qs,
      u"Demo song in C3_5"_qs,  u"Demo song in C3_6"_qs,  u"Demo song in C3_8"_qs,
      u"Demo song in C3_11"_qs, u"Demo song in C3_12"_qs, u"Demo song in C3m_1"_qs,
      u"Demo song in C3m_2"_qs, u"Demo song in C3m_3"_qs, u"Demo song in C4_2"_qs,
      u"Demo song in C4_3"_qs,  u"Demo song in C4m_1"_qs, u"Demo song in C5_1"_qs,
      u"Demo song in C5_2"_qs,  u"Demo song in D3m_2"_qs, u"Demo song in E3m_1"_qs,
      u"Demo song in G3m_2"_qs, u"Demo song in G3m_4"_qs, u"Pick and chord C3_1"_qs,
      u"Pick and chord"_qs,     u"Pick B3m_2"_qs,         u"Pick B3m_4"_qs,
      u"Pick C3_1"_qs,          u"Pick D3_1"_qs,          u"Pick demo 1"_qs,
      u"Pick demo 4"_qs,
  };
  return names;
}

std::optional<int> NoteByName(const QString& name) {
  static const QRegularExpression form(QStringLiteral("^([A-G])([#b]?)(-?\\d)([#b]?)$"));
  const QRegularExpressionMatch m = form.match(name);
  if (!m.hasMatch() || (!m.captured(2).isEmpty() && !m.captured(4).isEmpty())) return std::nullopt;
  static const int semis[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const QString acc = m.captured(2) + m.captured(4);
  const int octave = m.captured(3).toInt();
  // "C3" is note 48, the root list's default.
  return 12 * (octave + 1) + semis[m.captured(1)[0].unicode() - 'A'] + (acc == u"#" ? 1 : acc == u"b" ? -1 : 0);
}

TDemoSource ParseDemoSource(const QStringList& lines, const TBeatLookup& beats) {
  TDemoSource res;
  TProjectData& s = res.Song;
  struct TPart {
    int Line = 0;
    int Track = 0;
    QString Kind;
    unsigned Seed = 0;
    TGenRows Rows;
  };
  std::vector<TPart> parts;
  bool seen[5] = {};
  int drums = 100;
  bool rootGiven = false, tempoGiven = false, fit = false;
  int i = 0;
  try {
    for (; i < lines.size(); ++i) {
      // '#' opens a comment only at the start of a word, so "F3#" is a note.
      static const QRegularExpression comment(QStringLiteral("(^|\\s)#.*$"));
      const QString line = QString(lines[i]).remove(comment).trimmed();
      if (line.isEmpty()) continue;
      const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")));
      const QString& what = f[0];
      if (what == u"root") {
        ExpectFields(f, 2, u"root <note name>"_qs);
        const auto note = NoteByName(f[1]);
        if (!note || *note < 12 || *note > 108) throw TSourceError{QStringLiteral("root \"%1\" is not one of C0 to C8").arg(f[1])};
        s.RootIndex = *note - 12;
        rootGiven = true;
      } else if (what == u"key") {
        ExpectFields(f, 2, u"key major|minor"_qs);
        if (f[1] != u"major" && f[1] != u"minor") throw TSourceError{QStringLiteral("key \"%1\" is not major or minor").arg(f[1])};
        s.Key = f[1] == u"minor" ? 1 : 0;
      } else if (what == u"tempo") {
        ExpectFields(f, 2, u"tempo <20..160>"_qs);
        s.Tempo = static_cast<float>(SourceNumber(f[1], 20, 160, u"tempo"_qs));
        tempoGiven = true;
      } else if (what == u"width") {
        ExpectFields(f, 2, u"width <3..17>"_qs);
        s.Width = SourceNumber(f[1], 3, 17, u"width"_qs);
      } else if (what == u"density") {
        ExpectFields(f, 2, u"density <1..40>"_qs);
        s.Density = SourceNumber(f[1], 1, 40, u"density"_qs);
      } else if (what == u"length") {
        ExpectFields(f, 2, u"length <passes>"_qs);
        s.PlayLength = SourceNumber(f[1], 0, MaxPlayLength, u"length"_qs);
      } else if (what == u"drums") {
        ExpectFields(f, 2, u"drums <percent>"_qs);
        drums = SourceNumber(f[1], 0, 100, u"drums"_qs);
      } else if (what == u"fit") {
        ExpectFields(f, 1, u"fit"_qs);
        fit = true;
      } else if (what == u"beat") {
        if (f.size() < 2) throw TSourceError{u"expected: beat <beat name>"_qs};
        res.Beat = f.mid(1).join(u' ');
        if (!beats(res.Beat)) throw TSourceError{QStringLiteral("no beat \"%1\"").arg(res.Beat)};
      } else if (what == u"track") {
        if (f.size() < 5) throw TSourceError{u"expected: track <1..4> <instrument> <volume> <part>"_qs};
        TPart p;
        p.Line = i;
        p.Track = SourceNumber(f[1], 1, 4, u"track"_qs);
        if (seen[p.Track]) throw TSourceError{QStringLiteral("track %1 is given twice").arg(p.Track)};
        seen[p.Track] = true;
        s.Instr[p.Track - 1] = SourceNumber(f[2], 1, 128, u"instrument"_qs) - 1;
        s.TrackVol[p.Track - 1] = -SourceNumber(f[3], 0, 126, u"volume"_qs);
        p.Kind = f[4];
        static const QString gens[] = {u"melody"_qs, u"pick"_qs, u"chord"_qs, u"bass"_qs};
        if (p.Kind == u"notes") {
          if (f.size() < 6) throw TSourceError{u"no cells given"_qs};
          p.Rows = NotesField(f.mid(5), p.Track == 3);
        } else if (p.Kind == gens[p.Track - 1]) {
          ExpectFields(f, 6, QStringLiteral("track %1 <instrument> <volume> %2 <seed>").arg(p.Track).arg(p.Kind));
          p.Seed = static_cast<unsigned>(SourceNumber(f[5], 0, 1000000000, u"seed"_qs));
        } else {
          throw TSourceError{QStringLiteral("track %1 takes \"%2\" or \"notes\", not \"%3\"")
                           .arg(p.Track).arg(gens[p.Track - 1], p.Kind)};
        }
        parts.push_back(p);
      } else {
        throw TSourceError{QStringLiteral("unknown setting \"%1\"").arg(what)};
      }
    }
    i = lines.size();
    if (!rootGiven) throw TSourceError{u"no root given"_qs};
    if (!tempoGiven) throw TSourceError{u"no tempo given"_qs};
    if (parts.empty()) throw TSourceError{u"no track given"_qs};
  } catch (const TSourceError& e) {
    res.ErrorLine = i < lines.size() ? i + 1 : 0;
    res.Error = e.Text;
    return res;
  }

  // The beat's drum part, its volumes scaled (half to even, as every volume).
  if (!res.Beat.isEmpty()) {
    const TProjectData beat = *beats(res.Beat);
    s.DrumKey = beat.DrumKey;
    for (int t = 5; t <= 12; ++t) {
      s.TrackVol[t - 1] = static_cast<int>(std::nearbyint(beat.TrackVol[t - 1] * drums / 100.0));
      s.Grid.SetColumn(t - 1, beat.Grid.Column(t - 1));
    }
  }

  // The roots as a first showing sets them, until a generator picks its own.
  const int root1 = s.RootIndex + 12;
  s.Roots = {root1, root1 - 12, root1 - 24};
  for (TPart& p : parts) {
    TSeededRandom rnd(p.Seed);
    if (p.Kind == u"melody") {
      const TStrGrid::TColumn col = GenerateMelody(rnd, root1, s.Key, s.Width, s.Density);
      s.Grid.SetColumn(0, col);
      continue;
    }
    if (p.Kind == u"pick") {
      const TGenTrack g = GeneratePick(rnd, s.RootIndex, s.Key);
      p.Rows = g.Rows;
      s.Roots[0] = g.Root;
    } else if (p.Kind == u"chord") {
      const TGenTrack g = GenerateChord(rnd, root1, s.Width);
      p.Rows = g.Rows;
      s.Roots[1] = g.Root;
    } else if (p.Kind == u"bass") {
      const TGenTrack g = GenerateBass(rnd, root1, s.Key, s.Width, s.Density);
      p.Rows = g.Rows;
      s.Roots[2] = g.Root;
    }
    for (int r = 0; r < GenRows; ++r) s.Grid.SetCells(p.Track - 1, r, p.Rows[r]);
  }
  if (fit) {
    std::array<bool, 5> generated{};
    for (const TPart& p : parts) generated[p.Track] = p.Kind != u"notes";
    FitToHarmony(s, generated);
  }
  return res;
}

}  // namespace cantiva
