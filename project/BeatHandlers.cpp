#include <QComboBox>

#include "app/DoneAnimation.h"
#include "app/FormMain.h"
#include "midi/WaveTimer.h"
#include "project/BeatLibrary.h"

namespace cantiva {

void TFormMain::CBoxDrumBeatsChange() { BeatListChange(CBoxDrumBeats); }
void TFormMain::CBoxDrumBeat1Change() { BeatListChange(CBoxDrumBeat1); }
void TFormMain::CBoxDrumBeat2Change() { BeatListChange(CBoxDrumBeat2); }

void TFormMain::BeatListChange(QComboBox* list) {
  if (list->currentIndex() <= 0) {
    if (BeatLoadFailed == list) BeatLoadFailed = nullptr;
    bool empty = true;
    {
      std::lock_guard lock(FCriticalSection);
      for (int c = 4; c < 12; ++c) StrGrid.ClearColumn(c);
      for (int c = 0; c < 4 && empty; ++c)
        for (int r = 0; r < 96; ++r)
          if (StrGrid.Cells(c, r) != QLatin1String("0")) {
            empty = false;
            break;
          }
    }
    if (empty)
      for (TColorBox* b : ColorBoxes()) b->SetColor(clLightGrey);
    return;
  }

  // The step sends nothing from here on, and the next one is bar 1, tick 1.
  {
    std::lock_guard lock(FCriticalSection);
    SeqStop = true;
    Lnr = 1;
    TimerBPM->Tag = 1;
  }
  // A step already under way ends within this time.
  Svc.waits->Wait(50);

  QComboBox* others[2];
  if (list == CBoxDrumBeats) {
    others[0] = CBoxDrumBeat1;
    others[1] = CBoxDrumBeat2;
  } else if (list == CBoxDrumBeat1) {
    others[0] = CBoxDrumBeats;
    others[1] = CBoxDrumBeat2;
  } else {
    others[0] = CBoxDrumBeats;
    others[1] = CBoxDrumBeat1;
  }
  for (QComboBox* o : others) o->setCurrentIndex(0);

  const bool changedBefore = ProjChange;
  sNewProjName = BeatFilePath(sAppDir, list->currentText());
  WillOpenProj = true;
  ProjChange = false;
  LoadBeat = true;
  ReadProjFile();
  // A beat that did not load leaves the song's changed state as it was.
  BeatLoadFailed = ProjChange ? nullptr : list;
  if (!ProjChange) ProjChange = changedBefore;
}

}  // namespace cantiva
