#pragma once
// What a listener hears of a demo's six looping bars, read from its tracks as
// a player reads a chart: the harmony under each step, the bass against it,
// the parts' ranges and whether the melody stays on top. Shared by the demo
// checks; every note of tracks 1 to 4 sounds until the track's next note.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "project/ProjectFile.h"

namespace cantiva::test {

inline constexpr int kDemoRows = 96;

inline int PitchClass(int note) { return ((note % 12) + 12) % 12; }
inline bool Semitone(int a, int b) {
  const int d = PitchClass(a - b);
  return d == 1 || d == 11;
}

// The chord under a step: its pitch classes and root (-1: none known).
struct TStepChord {
  std::array<bool, 12> Pcs{};
  int Root = -1;
  bool Has(int note) const { return Pcs[PitchClass(note)]; }
  bool Known() const { return Root >= 0; }
  bool operator==(const TStepChord&) const = default;
};

struct TDemoFigures {
  int ChordStarts = 0;      // steps where a chord begins, looping
  int BassOnStart = 0;      // of them, the bass strikes a tone of the new chord
  int BassRubSteps = 0;     // steps the bass sounds a semitone from the chord or the melody
  bool Tonic = false;       // the bass plays the key's tonic
  int RangeFaults = 0;      // notes a player would not hold so
  int MelodySteps = 0;      // steps the melody sounds
  int MelodyTop = 0;        // of them, the melody is the highest note
  int TwoHarmonySteps = 0;  // steps where picking or bass play a chord the strum does not
  bool AccompanimentChanges = false;  // some bar of tracks 2 to 4 differs from the first
  int SwingFlams = 0;       // notes of tracks 1 to 4 a 32nd off a swung drum off-beat
  int MelodyLeaps = 0;      // melody leaps of over an octave to a note less than a beat later

  int BassOnStartPercent() const { return ChordStarts == 0 ? 100 : 100 * BassOnStart / ChordStarts; }
  int MelodyTopPercent() const { return MelodySteps == 0 ? 100 : 100 * MelodyTop / MelodySteps; }
};

class TDemoReading {
 public:
  explicit TDemoReading(const TProjectData& d) : D(d) {
    for (int r = 0; r < kDemoRows; ++r) Chords[r] = ChordAt(r);
    // A beat the picking leaves empty goes on with the chord before it.
    for (int pass = 0; pass < 2; ++pass)
      for (int r = 0; r < kDemoRows; ++r)
        if (!Chords[r].Known() && Plays(2) && !Plays(3)) Chords[r] = Chords[(r + kDemoRows - 1) % kDemoRows];
  }

  int Cell(int track, int row) const {
    return D.Grid.Cells(track - 1, ((row % kDemoRows) + kDemoRows) % kDemoRows).toInt();
  }
  bool Plays(int track) const {
    for (int r = 0; r < kDemoRows; ++r)
      if (Cell(track, r) != 0) return true;
    return false;
  }
  // The note a track sounds on a row: its last note at or before it, looping.
  int Sounding(int track, int row) const {
    for (int k = 0; k < kDemoRows; ++k)
      if (const int n = Cell(track, row - k)) return n;
    return 0;
  }
  const TStepChord& Chord(int row) const { return Chords[((row % kDemoRows) + kDemoRows) % kDemoRows]; }

  // The notes of the picking's beat that holds row, up to the row, with the
  // one still ringing into the beat.
  std::vector<int> PickedInBeat(int row) const {
    std::vector<int> notes;
    const int start = row - row % 4;
    if (const int n = Sounding(2, start)) notes.push_back(n);
    for (int x = start + 1; x <= row; ++x)
      if (const int n = Cell(2, x)) notes.push_back(n);
    return notes;
  }

  TDemoFigures Figures() const {
    TDemoFigures f;
    const bool bass = Plays(4), melody = Plays(1), pick = Plays(2), strum = Plays(3);
    const int tonic = PitchClass(D.RootIndex + 12);
    for (int r = 0; r < kDemoRows; ++r) {
      const TStepChord& c = Chords[r];
      if (bass) {
        const int b = Sounding(4, r);
        if (Cell(4, r) != 0 && PitchClass(Cell(4, r)) == tonic) f.Tonic = true;
        if (c.Known() && !(Chord(r - 1) == c)) {
          ++f.ChordStarts;
          f.BassOnStart += Cell(4, r) != 0 && c.Has(Cell(4, r));
        }
        bool rub = false;
        for (int pc = 0; pc < 12; ++pc) rub = rub || (c.Pcs[pc] && Semitone(b, pc));
        if (melody && Sounding(1, r) != 0) rub = rub || Semitone(b, Sounding(1, r));
        f.BassRubSteps += rub;
      }
      // Picking and bass against the strum: one harmony at each step.
      if (strum && c.Known()) {
        bool two = false;
        if (pick)
          for (int n : PickedInBeat(r)) two = two || !c.Has(n);
        if (bass && r % 4 == 0 && Cell(4, r) != 0) two = two || !c.Has(Cell(4, r));
        f.TwoHarmonySteps += two;
      } else if (pick && bass && r % 4 == 0 && Cell(4, r) != 0 && c.Known()) {
        f.TwoHarmonySteps += !c.Has(Cell(4, r));
      }
      if (melody && Sounding(1, r) != 0) {
        const int m = Sounding(1, r);
        ++f.MelodySteps;
        int top = 0;
        if (pick) top = std::max(top, Sounding(2, r));
        if (strum) top = std::max(top, Sounding(3, r) + 7);
        if (bass) top = std::max(top, Sounding(4, r));
        f.MelodyTop += m >= top;
      }
    }
    for (int track = 1; track <= 4; ++track) {
      const int program = D.Instr[track - 1];
      for (int r = 0; r < kDemoRows; ++r) {
        const int n = Cell(track, r);
        if (n == 0) continue;
        const int top = track == 3 ? n + 7 : n;
        const bool lowBass = program >= 32 && program <= 39 && n < 28;  // below a four-string's E1
        const bool highGuitar = program >= 24 && program <= 31 && top >= 84;  // C6 and above
        const bool muddyTriad = track == 3 && n < 48;  // a close triad rooted below C3
        f.RangeFaults += lowBass || highGuitar || muddyTriad;
      }
    }
    // A swung beat strikes its off-beat on the sixth of its eight 32nd steps;
    // a melodic note on the beat's third or fourth sixteenth sounds a 32nd
    // from it.
    const std::array<bool, kDemoRows / 4> swung = SwungBeats();
    for (int beat = 0; beat < kDemoRows / 4; ++beat) {
      if (!swung[beat]) continue;
      for (int track = 1; track <= 4; ++track)
        for (int r = 4 * beat + 2; r < 4 * beat + 4; ++r) f.SwingFlams += Cell(track, r) != 0;
    }
    for (int r = 0; r < kDemoRows; ++r) {
      const int a = Cell(1, r);
      if (a == 0) continue;
      int next = r + 1;
      while (next < r + 4 && Cell(1, next) == 0) ++next;
      f.MelodyLeaps += next < r + 4 && std::abs(a - Cell(1, next)) > 12;
    }
    for (int track = 2; track <= 4; ++track)
      for (int r = 16; r < kDemoRows; ++r) f.AccompanimentChanges = f.AccompanimentChanges || Cell(track, r) != Cell(track, r % 16);
    return f;
  }

 private:
  // The strummed triad when the chord track plays; else the key's chord that
  // holds every note picked in the step's beat.
  TStepChord ChordAt(int row) const {
    TStepChord c;
    const int third = D.Key == 0 ? 4 : 3;
    if (Plays(3)) {
      const int root = Sounding(3, row);
      c.Root = PitchClass(root);
      for (int t : {0, third, 7}) c.Pcs[PitchClass(root + t)] = true;
      return c;
    }
    if (!Plays(2)) return c;
    std::vector<int> notes;
    const int start = row - row % 4;
    for (int x = start; x < start + 4; ++x)
      if (const int n = Cell(2, x)) notes.push_back(n);
    if (notes.empty()) return c;
    // The key's triads, the tonic, subdominant and dominant first.
    static constexpr int MajorDegrees[][2] = {{0, 4}, {5, 4}, {7, 4}, {9, 3}, {2, 3}, {4, 3}};
    static constexpr int MinorDegrees[][2] = {{0, 3}, {5, 3}, {7, 3}, {3, 4}, {8, 4}, {10, 4}, {7, 4}};
    const int tonic = D.RootIndex + 12;
    const auto tryDegrees = [&](const auto& degrees) {
      for (const auto& dg : degrees) {
        TStepChord t;
        t.Root = PitchClass(tonic + dg[0]);
        for (int o : {0, dg[1], 7}) t.Pcs[PitchClass(tonic + dg[0] + o)] = true;
        if (std::all_of(notes.begin(), notes.end(), [&](int n) { return t.Has(n); })) return t;
      }
      return TStepChord{};
    };
    return D.Key == 0 ? tryDegrees(MajorDegrees) : tryDegrees(MinorDegrees);
  }

  // The drums strike a beat's swung off-beat and leave its straight "and",
  // in a beat that swings on more beats than it plays straight "and"s.
  std::array<bool, kDemoRows / 4> SwungBeats() const {
    std::array<bool, kDemoRows / 4> swung{};
    int swungBeats = 0, straightBeats = 0;
    for (int beat = 0; beat < kDemoRows / 4; ++beat) {
      bool off = false, straight = false;
      for (int track = 5; track <= 8; ++track) {
        off = off || D.Grid.Cells(track - 1, 8 * beat + 5).toInt() != 0;
        straight = straight || D.Grid.Cells(track - 1, 8 * beat + 4).toInt() != 0;
      }
      swung[beat] = off && !straight;
      swungBeats += swung[beat];
      straightBeats += straight;
    }
    if (swungBeats <= straightBeats) swung = {};
    return swung;
  }

  const TProjectData& D;
  std::array<TStepChord, kDemoRows> Chords;
};

}  // namespace cantiva::test
