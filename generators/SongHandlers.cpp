#include <QComboBox>
#include <QSlider>

#include "app/FormMain.h"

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

  struct TChoice {
    QComboBox* list;
    int index;
  };
  const TChoice choices[7] = {{CBoxDrumBeats, 11}, {CBoxDrumBeats, 12}, {CBoxDrumBeats, 17},
                              {CBoxDrumBeats, 22}, {CBoxDrumBeats, 30}, {CBoxDrumBeats, 34},
                              {CBoxDrumBeat1, 11}};
  const TChoice c = choices[Svc.random->Random(7)];
  if (c.list->currentIndex() == c.index)
    BeatListChange(c.list);  // the beat shown is loaded again, so the drums are never left empty
  else
    c.list->setCurrentIndex(c.index);

  GeneratorEnd();
}

}  // namespace cantiva
