// cantiva-songmidi: writes a project as a Standard MIDI File, so another
// player can play the same notes on the same sound path as the program.
// Usage: cantiva-songmidi <project.ctv> <out.mid> [seconds]
// The project is read by the program's own loader and played by its own step
// clock (PlayStep, Chord3Step) into its own encoder, on a simulated clock of
// whole milliseconds as the step and strum timers tick; every message the
// encoder puts on the wire goes into the file at its time. A looping song
// plays for the given seconds (default 70); a song with passes stops at its
// end. The tracks' instruments are set at time 0 as a load sets them.
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "app/Instruments.h"
#include "app/MainState.h"
#include "app/MixerRules.h"
#include "midi/UnitMIDI.h"
#include "project/ProjectFile.h"
#include "sequencer/Tempo.h"
#include "sequencer/UnitPlay.h"

using namespace cantiva;

namespace {

int Fail(const QString& message) {
  std::fprintf(stderr, "cantiva-songmidi: %s\n", qPrintable(message));
  return 1;
}

// The encoder's messages with the simulated time at which they were sent.
class TTimedOut final : public TKvMIDIOut {
public:
  struct TMsg {
    int64_t ms;
    std::vector<uint8_t> bytes;
  };
  int64_t Now = 0;
  std::vector<TMsg> Msgs;
  QString GetName() override { return QStringLiteral("MIDI file"); }
  void End() { ReleaseActiveNotes(); }

protected:
  // The encoder hands every voice message over as three bytes, as a short
  // message to a device; a file holds program and channel-pressure changes
  // with their one data byte only.
  void TransmitMessage(const uint8_t* data, size_t count) override {
    const uint8_t kind = data[0] & 0xF0;
    if (kind == 0xC0 || kind == 0xD0) count = std::min<size_t>(count, 2);
    Msgs.push_back({Now, {data, data + count}});
  }
};

// The step clock's host: the timers it enables become times on the clock.
struct THost final : IPlayHost {
  TTimedOut* Out = nullptr;
  int Tag = 0;
  bool ChordDue = false, StopDue = false;
  IKvMIDIOut* MidiOut() override { return Out; }
  int BPMTag() override { return Tag; }
  void SetBPMTag(int t) override { Tag = t; }
  void EnableChordTimer() override { ChordDue = true; }
  void EnableStopTimer() override { StopDue = true; }
  void ShowProgress(int) override {}
  void ResetKeys() override {}
  void ShowPlayKey(uint8_t) override {}
};

void PutVar(std::vector<uint8_t>& b, uint32_t v) {
  uint8_t tmp[5];
  int n = 0;
  tmp[n++] = v & 0x7F;
  while (v >>= 7) tmp[n++] = uint8_t(0x80 | (v & 0x7F));
  while (n) b.push_back(tmp[--n]);
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3 || argc > 4) return Fail(u"usage: cantiva-songmidi <project.ctv> <out.mid> [seconds]"_qs);
  const double seconds = argc == 4 ? std::atof(argv[3]) : 70.0;
  if (!(seconds > 0)) return Fail(u"the seconds must be a positive number"_qs);

  TProjBuffer buffer;
  const TProjectLoad load = LoadProject(buffer, QString::fromLocal8Bit(argv[1]));
  if (load.Status != TLoadStatus::Loaded) return Fail(QString::fromLocal8Bit(argv[1]) + u": "_qs + load.ErrorText);
  const TProjectData& song = load.Data;

  // What a load leaves in the state the step clock reads. A load does not
  // restore mute and solo, so every track is audible.
  TMainState s;
  s.KeyIndex = song.Key;
  for (int t = 1; t <= 12; ++t) s.TrVol[size_t(t)] = TrackVolume(song.TrackVol[size_t(t - 1)]);
  for (int t = 5; t <= 12; ++t) s.dP[size_t(t)] = uint8_t(song.DrumKey[size_t(t - 5)] + FirstDrumKey);
  for (int t = 1; t <= 12; ++t) s.StrGrid.SetColumn(t - 1, song.Grid.Column(t - 1));
  s.RptTag = song.PlayLength;
  s.TotCells = PlayLengthTicks(song.PlayLength);
  const uint16_t step = StepPeriod(song.Tempo != 0 ? song.Tempo : 80.0f);
  const uint16_t strum = StrumPeriod(step);

  TTimedOut out;
  THost host;
  host.Out = &out;
  // A track's instrument change: its program, the wheel in the middle, no
  // modulation, the pan in the middle.
  for (uint8_t ch = 1; ch <= 4; ++ch) {
    out.ResetAllControllers(ch);
    out.SendProgramChange(ch, uint8_t(song.Instr[size_t(ch - 1)]));
    out.SendPitchWheelChange(ch, 8192);
    out.SendModulationWheelChangeHR(ch, 0);
    out.SendPanChange(ch, 63);
  }

  // Play is pressed at 100 ms; the step timer's first tick comes one period
  // later (and sounds nothing: its tag is 0), the strum's ticks one strum
  // period apart after the step that starts the chord.
  const int64_t start = 100, end = start + int64_t(seconds * 1000.0);
  std::multimap<int64_t, int> strums;  // time -> nothing; the tag lives in chordTag
  int chordTag = 0;
  int64_t nextStep = start + step;
  int64_t lastSound = start;
  while (nextStep <= end && !host.StopDue) {
    // Strum ticks due before this step.
    while (!strums.empty() && strums.begin()->first <= nextStep) {
      out.Now = strums.begin()->first;
      strums.erase(strums.begin());
      if (Chord3Step(s, host, chordTag)) strums.clear();
    }
    out.Now = nextStep;
    host.ChordDue = false;
    PlayStep(s, host);
    if (host.ChordDue && strums.empty()) {
      chordTag = 0;
      for (int k = 1; k <= 3; ++k) strums.emplace(nextStep + k * strum, k);
    }
    lastSound = nextStep;
    nextStep += step;
  }
  while (!strums.empty()) {
    out.Now = strums.begin()->first;
    strums.erase(strums.begin());
    if (Chord3Step(s, host, chordTag)) strums.clear();
  }
  // The notes still sounding are released a second after the last step.
  out.Now = lastSound + 1000;
  out.End();

  // Format 0, one track; 1000 ticks to a quarter of one second: a tick is 1 ms.
  std::vector<uint8_t> trk;
  PutVar(trk, 0);
  trk.insert(trk.end(), {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});
  int64_t at = 0;
  for (const auto& m : out.Msgs) {
    PutVar(trk, uint32_t(m.ms - at));
    at = m.ms;
    trk.insert(trk.end(), m.bytes.begin(), m.bytes.end());
  }
  PutVar(trk, 0);
  trk.insert(trk.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 'M', 'T', 'r', 'k'};
  Put32(file, uint32_t(trk.size()));
  file.insert(file.end(), trk.begin(), trk.end());

  QFile f(QString::fromLocal8Bit(argv[2]));
  if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(file.data()), qint64(file.size())) !=
                                           qint64(file.size()))
    return Fail(QString::fromLocal8Bit(argv[2]) + u": "_qs + f.errorString());
  std::printf("step_ms=%d strum_ms=%d messages=%zu length_s=%.1f\n", step, strum, out.Msgs.size(),
              double(lastSound + 1000) / 1000.0);
  return 0;
}
