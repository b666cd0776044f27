#include <QComboBox>
#include <QSlider>

#include "app/FormMain.h"
#include "generators/GenRules.h"

namespace cantiva {

void TFormMain::SpBtnSongClick() {
  TrackBarVol[1]->setValue(-126);
  TrackBarVol[2]->setValue(-63);
  TrackBarVol[3]->setValue(-63);
  TrackBarVol[4]->setValue(-126);
  {
    std::lock_guard lock(FCriticalSection);
    StrGrid.ClearColumn(1);
    StrGrid.ClearColumn(2);
  }
  SpBtnMelClick();
  SpBtnBassClick();

  const TSongBeat beat = SongBeat(Svc.random->Random(7));
  QComboBox* list = beat.List == TBeatList::DrumBeats ? CBoxDrumBeats : CBoxDrumBeat1;
  // The beat shown stays as it is, drums and play position too, unless its
  // last load failed.
  if (list->currentIndex() != beat.Index)
    list->setCurrentIndex(beat.Index);
  else if (BeatLoadFailed == list)
    BeatListChange(list);

  GeneratorEnd();
}

}  // namespace cantiva
