/*
 * Plays one step of the pattern on each step-timer tick, under the song lock. PlayStep reads the
 * position tag 1..32 and the bar number Lnr 1..6. On odd tags it loads the four melodic tracks'
 * notes from the grid. It strikes each drum whose cell holds 1, then advances the tag. Track 3
 * only prepares a chord, which the chord timer strums through Chord3Step. With a play length set,
 * PlayStep also counts cells, fades the volumes and asks for Stop.
 */
#include "sequencer/UnitPlay.h"

namespace cantiva {

std::atomic<uint8_t> PlayKey{0};

namespace {

// A note outside 0..127 (only a project file can bring one) is a rest.
bool IsRest(uint8_t note) { return note == 0 || note > 127; }

uint8_t Velocity(const TMainState& s, int track) { return static_cast<uint8_t>(s.TrVol[track]); }

void PlayMelodic(TMainState& s, IPlayHost& host, int track) {
  const uint8_t note = s.dP[track];
  if (s.SeqStop || IsRest(note)) return;
  IKvMIDIOut* out = host.MidiOut();
  if (!out) return;
  const uint8_t ch = static_cast<uint8_t>(track);  // tracks 1, 2, 4 play on channels 1, 2, 4
  // Silencing the channel first leaves only one note sounding at a time on each melodic track.
  out->SwitchAllNotesOff(ch);
  out->SendNoteOn(ch, note, Velocity(s, track) & 0x7F);
  if (s.SelTrack == track) {
    host.ResetKeys();
    PlayKey = note;
    host.ShowPlayKey(note);
  }
}

}  // namespace

void PlayTrack1(TMainState& s, IPlayHost& host) { PlayMelodic(s, host, 1); }
void PlayTrack2(TMainState& s, IPlayHost& host) { PlayMelodic(s, host, 2); }
void PlayTrack4(TMainState& s, IPlayHost& host) { PlayMelodic(s, host, 4); }

void PlayTrack3(TMainState& s, IPlayHost& host) {
  const uint8_t root = s.dP[3];
  if (s.SeqStop || IsRest(root)) return;
  // The third is 4 semitones when KeyIndex is 0, else 3: root 60 gives 64 or 63, with 67 as the
  // fifth.
  s.Add31 = static_cast<uint8_t>(root + (s.KeyIndex == 0 ? 4 : 3));
  s.Add32 = static_cast<uint8_t>(root + 7);
  host.EnableChordTimer();
  if (s.SelTrack == 3) host.ResetKeys();
}

bool Chord3Step(TMainState& s, IPlayHost& host, int& tag) {
  const uint8_t v = Velocity(s, 3) & 0x7F;
  const uint8_t note = tag == 0 ? s.dP[3] : tag == 1 ? s.Add31 : s.Add32;
  IKvMIDIOut* out = host.MidiOut();
  if (out) {
    // Only the root's step clears the channel, so the root, third and fifth ring together.
    if (tag == 0) out->SwitchAllNotesOff(3);
    if (!IsRest(note)) out->SendNoteOn(3, note, v);
  }
  if (s.SelTrack == 3) {
    PlayKey = note;
    host.ShowPlayKey(note);
  }
  ++tag;
  if (tag >= 3) {
    tag = 0;
    return true;
  }
  return false;
}

void PlayDrum(TMainState& s, IPlayHost& host, int track) {
  if (s.SeqStop) return;
  const uint8_t key = s.dP[track];
  if (IsRest(key)) return;
  if (IKvMIDIOut* out = host.MidiOut()) out->SendNoteOn(10, key, Velocity(s, track) & 0x7F);
}

void PlayStep(TMainState& s, IPlayHost& host) {
  if (!s.SeqStop) {
    const int t = host.BPMTag();
    // Tags above 32 return at once, with no note, no advance and no cell count.
    if (t > 32) return;
    if (t >= 1) {
      const int L = s.Lnr;
      // Odd and even tags share a sixteenth column: in bar 2, tag 5 reads column k = 18 and 32nd
      // row r = 36.
      const int k = 16 * (L - 1) + (t - 1) / 2;
      const int r = 32 * (L - 1) + t - 1;
      const auto hit = [&](int track, int row) {
        return s.StrGrid.Cells(track - 1, row) == QLatin1String("1");
      };
      if (t % 2 == 1) {
        void (*const senders[4])(TMainState&, IPlayHost&) = {PlayTrack1, PlayTrack2, PlayTrack3,
                                                             PlayTrack4};
        for (int track = 1; track <= 4; ++track) {
          s.dP[track] = static_cast<uint8_t>(s.StrGrid.Cells(track - 1, k).toInt());
          senders[track - 1](s, host);
        }
        for (int track = 5; track <= 12; ++track)
          if (hit(track, track <= 8 ? r : k)) PlayDrum(s, host, track);
      } else {
        // Only tracks 5 to 8 use 32nd-note rows; tracks 9 to 12 sound on odd tags alone.
        for (int track = 5; track <= 8; ++track)
          if (hit(track, r)) PlayDrum(s, host, track);
      }
    }
    int next = t + 1;
    if (next == 33) {
      next = 1;
      s.Lnr = static_cast<uint8_t>(s.Lnr + 1);
      if (s.Lnr == 7) s.Lnr = 1;
    }
    host.SetBPMTag(next);
  }

  if (s.RptTag != 0) {
    ++s.CellCount;
    // With 192 cells, from cell 177 on, each step lowers every volume above 10 by 10.
    if (int32_t(s.CellCount) > int32_t(s.TotCells) - 16)
      for (int track = 1; track <= 12; ++track)
        if (s.TrVol[track] > 10) s.TrVol[track] = static_cast<int16_t>(s.TrVol[track] - 10);
    // SeqStop keeps later ticks silent, and the stop timer then presses Stop.
    if (s.CellCount > s.TotCells) {
      s.SeqStop = true;
      host.EnableStopTimer();
    }
    host.ShowProgress(s.CellCount);
  }
}

}  // namespace cantiva
