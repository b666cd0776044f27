#pragma once
#include <QProgressBar>

#include "app/FormMain.h"
#include "midi/WaveTimer.h"
#include "sequencer/UnitPlay.h"

namespace cantiva {

// The step clock's view of the main window.
class TFormMain::TPlayHost final : public IPlayHost {
public:
  explicit TPlayHost(TFormMain& m) : m(m) {}
  IKvMIDIOut* MidiOut() override { return m.FMidiOut.get(); }
  int BPMTag() override { return m.TimerBPM->Tag; }
  void SetBPMTag(int tag) override { m.TimerBPM->Tag = tag; }
  void EnableChordTimer() override { m.TimerChord3->SetEnabled(true); }
  void EnableStopTimer() override { m.TimerStop->SetEnabled(true); }
  void ShowProgress(int value) override {
    m.Post([&m = m, value] { m.ProgrBarSeqPlay->setValue(value); });
  }
  void ResetKeys() override {
    m.Post([&m = m] { m.ResetKeys(); });
  }
  void ShowPlayKey(uint8_t key) override {
    m.Post([&m = m, key] { m.ShowPlayKey(key); });
  }

private:
  TFormMain& m;
};

}  // namespace cantiva
