#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include "app/FormMain.h"
#include "app/Guard.h"
#include "midi/UnitMIDI.h"
#include "platform/Waits.h"

namespace cantiva {

// Keys that no control takes reach the window: the shortcuts.
void TFormMain::keyPressEvent(QKeyEvent* e) {
  if (!e->isAutoRepeat()) RunGuarded([this, key = e->key()] { FormKeyDown(key); });
  QMainWindow::keyPressEvent(e);
}

void TFormMain::PauseFromKey() {
  if (Recording) {
    SpBtnPlay->setChecked(true);
    ILLedPlay->SetActive(true);
    ILLedPause->SetActive(false);
    ILLedStop->SetActive(false);
    Svc.prompts->Message(QStringLiteral("Recording in progress"));
    return;
  }
  SpBtnPause->setChecked(true);
  SpBtnPauseClick();
}

void TFormMain::FormKeyDown(int key) {
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && StartupDone) SpBtnPlayClick();
  if (key == Qt::Key_F9 && StartupDone) SpBtnSaveProjClick();
  if (key == Qt::Key_Pause && SpBtnPlay->isChecked()) PauseFromKey();
  // Keyboards' Play/Pause key arrives as any of the three media codes.
  const bool media = key == Qt::Key_MediaTogglePlayPause || key == Qt::Key_MediaPlay ||
                     key == Qt::Key_MediaPause;
  if (media && StartupDone) {
    if (SpBtnStop->isChecked() || SpBtnPause->isChecked())
      SpBtnPlayClick();
    else if (SpBtnPlay->isChecked())
      PauseFromKey();
  }
  if (key == Qt::Key_F1) SpBtnHelpClick();
  if (key == Qt::Key_Escape) {
    // The record file is finished as CloseRec finishes it, up to its wait;
    // nothing that CloseRec would go on to complete or ask runs.
    if (RecordingRunning()) {
      ClosingRec = true;
      FinishRecordingNow();
      Svc.waits->Wait(50);
    }
    AllNotesOffOnExit();
    EndProgram(0);
  }
}

}  // namespace cantiva
