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
  // Each display takes its stamp now, on the timer thread, so Stop's resets
  // and later changes are never overwritten by it (sequencer/DisplayOrder.h).
  void ShowProgress(int value) override {
    const auto stamp = m.Display.Take();
    m.Post([&m = m, value, stamp] { m.ShowProgress(value, stamp); });
  }
  void ResetKeys() override {
    const auto stamp = m.Display.Take();
    m.Post([&m = m, stamp] { m.ResetKeys(stamp); });
  }
  void ShowPlayKey(uint8_t key) override {
    const auto stamp = m.Display.Take();
    m.Post([&m = m, key, stamp] { m.ShowPlayKey(key, stamp); });
  }

private:
  TFormMain& m;
};

}  // namespace cantiva
