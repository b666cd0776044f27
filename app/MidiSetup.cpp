#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <cstdio>

#include "app/FormMain.h"
#include "midi/UnitMidiIn.h"
#include "midi/UnitMidiOut.h"

namespace cantiva {

void TFormMain::CBoxMOutChange() {
  if (CBoxMOut->currentIndex() < 0) {
    EndFatally(QStringLiteral(
                   "There is no Midi out device installed. Cantiva requires midi out device."),
               true);
  }
  // Acquired before the old one is released; a failure leaves the old one.
  std::shared_ptr<IKvMIDIOut> next = AcquireMidiOutput(CBoxMOut->currentIndex());
  std::shared_ptr<IKvMIDIOut> previous;
  {
    std::lock_guard lock(FCriticalSection);
    previous = std::exchange(FMidiOut, next);
  }
  previous.reset();  // note offs and close, outside the song lock
  AllNotesOff();
  FChannel = static_cast<uint8_t>(SpinBoxCh->value());
  // The window never waits for a soundfont: its load is watched instead,
  // from its next tick on, so a load that failed since the open is said too.
  TimerLoadWatch->SetEnabled(true);
}

void TFormMain::TimerLoadWatchTimer() {
  std::shared_ptr<IKvMIDIOut> out;
  {
    std::lock_guard lock(FCriticalSection);
    out = FMidiOut;
  }
  const auto* device = dynamic_cast<const TKvWinMidiOut*>(out.get());
  if (device && device->Loading()) return;
  TimerLoadWatch->SetEnabled(false);
  const int result = device ? device->LoadResult() : 0;
  if (result == 0) return;
  const QString text = OutputErrorText(result);
  std::fprintf(stderr, "cantiva: %s\n", text.toLocal8Bit().constData());
  if (Playing() || TimerPlayWait->Enabled())
    StopAfterMidiError(text);
  else
    Svc.prompts->Message(text);
}

void TFormMain::DoChChange() {
  const int c = SpinBoxCh->value();
  std::shared_ptr<IKvMIDIOut> out;
  {
    std::lock_guard lock(FCriticalSection);
    out = FMidiOut;
  }
  if (!out) return;
  if (c >= 1 && c <= 16) {
    const uint8_t ch = static_cast<uint8_t>(c);
    FChannel = ch;
    out->ResetAllControllers(ch);
    if (c <= 4) {
      const int p = std::max(0, CBoxInstrTr[c]->currentIndex());
      CBoxMInstr->setCurrentIndex(p);
      out->SendProgramChange(ch, static_cast<uint8_t>(p));
      out->SendPitchWheelChange(ch, 8192);
      out->SendModulationWheelChangeHR(ch, static_cast<uint16_t>(iChMod[c]));
      out->SendPanChange(ch, static_cast<uint8_t>(iChPan[c] & 0xFF));
    } else {
      CBoxMInstr->setCurrentIndex(0);
      out->SendProgramChange(ch, 0);
      out->SendPitchWheelChange(ch, 8192);
      out->SendModulationWheelChangeHR(ch, 0);
      out->SendPanChange(ch, 63);
    }
  }
  AllNotesOff();
}

void TFormMain::AllNotesOff() {
  std::shared_ptr<IKvMIDIOut> out;
  {
    std::lock_guard lock(FCriticalSection);
    out = FMidiOut;
  }
  // The output registry serializes the sends; the song lock is not held.
  if (out)
    for (uint8_t ch = 1; ch <= 16; ++ch) out->SwitchAllNotesOff(ch);
}

void TFormMain::AllNotesOffOnExit() noexcept {
  std::shared_ptr<IKvMIDIOut> out;
  {
    std::lock_guard lock(FCriticalSection);
    out = FMidiOut;
  }
  if (!out) return;
  bool told = false;
  for (uint8_t ch = 1; ch <= 16; ++ch) {
    try {
      out->SwitchAllNotesOff(ch);
    } catch (const std::exception& e) {
      // One line for a dead output, not sixteen.
      if (!told) std::fprintf(stderr, "cantiva: All Notes Off failed: %s\n", e.what());
      told = true;
    }
  }
}

bool TFormMain::OutputLoading() {
  std::shared_ptr<IKvMIDIOut> out;
  {
    std::lock_guard lock(FCriticalSection);
    out = FMidiOut;
  }
  const auto* device = dynamic_cast<const TKvWinMidiOut*>(out.get());
  return device && device->Loading();
}

void TFormMain::ApplyMidiInSelection(const std::function<void(int, const EKvError&)>& onOpenError) {
  TMidiIn& in = MidiInput();
  const int count = int(in.Devices().size());
  if (count == 0) return;
  // From the last device down; only the first ten have a box.
  for (int i = count - 1; i >= 0; --i) {
    if (i > 9) continue;
    if (CheckBoxMIn[i + 1]->isChecked()) {
      if (!onOpenError) {
        in.Open(i);
        continue;
      }
      try {
        in.Open(i);
      } catch (const EKvError& e) {
        onOpenError(i + 1, e);
      }
    } else
      in.Close(i);
  }
}

}  // namespace cantiva
