// Closing the main window: the settings written, playback stopped, a
// recording finished and the save question asked before the program ends.
#include <QCloseEvent>
#include <QPushButton>

#include "app/FormMain.h"
#include "app/Guard.h"
#include "midi/UnitMidiOut.h"
#include "midi/WaveTimer.h"
#include "project/ProjectCommands.h"

namespace cantiva {

void TFormMain::SpBtnCloseClick() { RequestClose(); }

// An error on the way (a MIDI output that fails in Stop) is shown here and
// never unwinds into Qt's event dispatch.
void TFormMain::closeEvent(QCloseEvent* e) {
  RunGuarded([this, e] { FormClose(e); });
}

// The window stays open until the second pass has shut everything down.
void TFormMain::FormClose(QCloseEvent* e) {
  if (!ReadyClose) {
    e->ignore();
    RequestClose();
    return;
  }
  e->accept();
  EndProgram(0);
}

void TFormMain::RequestClose() {
  if (!ReadyClose) {
    // First pass: Stop finishes a recording and then asks about the changes
    // in its close continuation.
    if (ProjChange) {
      CheckCellUsed();
      ProjChange = CellUsed;
    }
    WillCloseApp = true;
    // A settings apply under way is completed first: the file then holds
    // what the user confirmed with OK.
    FinishPropApply();
    WritePropFile();
    try {
      SpBtnStopClick();
    } catch (...) {
      // A close that failed on the way is given up, as by a Cancel: no later
      // Stop ends the program unasked.
      if (!ReadyClose) WillCloseApp = false;
      throw;
    }
    return;
  }
  // Second pass: the audio graph winds down, then no timer is left to tick.
  StopAudioGraph();
  Svc.waits->Wait(20);
  CloseAudioOutput();
  TimerBPM->SetEnabled(false);
  TimerChord3->SetEnabled(false);
  TimerClock->SetEnabled(false);
  HaltTimerProp();
  TimerStop->SetEnabled(false);
  TimerReady->SetEnabled(false);
  TimerMess->SetEnabled(false);
  TimerPlayWait->SetEnabled(false);
  TimerLoadWatch->SetEnabled(false);
  Svc.waits->Wait(50);
  EndProgram(0);
}

void TFormMain::GoToSecondPass() {
  ReadyClose = true;
  Svc.waits->Wait(20);
  RequestClose();
}

// The end of every Stop while the program is closing and no record file is
// being finished.
void TFormMain::CloseContinuation() {
  if (ProjChange) {
    CheckCellUsed();
    ProjChange = CellUsed;
  }
  if (!ProjChange) {
    GoToSecondPass();
    return;
  }
  AskQuestion(SaveChangesQuestion(sProjName));
  if (DlgYes) {
    // A completed save presses Stop again, which finds the song unchanged.
    DlgYes = false;
    SpBtnSaveProjClick();
  } else if (DlgNo) {
    DlgNo = false;
    ProjChange = false;
    GoToSecondPass();
  } else if (DlgCancel) {
    DlgCancel = false;
    WillCloseApp = false;
  }
  // A box closed without an answer leaves the close pending for the next Stop.
}

void TFormMain::EndProgram(int exitCode) {
  // A record file is finished and the MIDI output closed, so the file stays
  // valid and no note hangs on an external synth.
  FinishRecordingNow();
  std::shared_ptr<IKvMIDIOut> out;
  {
    std::lock_guard lock(FCriticalSection);
    SeqStop = true;
    out = std::exchange(FMidiOut, nullptr);
  }
  out.reset();
  Svc.end->End(exitCode);
}

}  // namespace cantiva
