/*
 * Pick button: passes the root list index, not Root[1], together with the key, and commits track
 * 2.
 */
#include <QComboBox>

#include "app/FormMain.h"
#include "generators/PickGen.h"

namespace cantiva {

void TFormMain::SpBtnPickClick() {
  const int keyIndex = CBoxKey1->currentIndex();
  const TGenTrack g = GeneratePick(*Svc.random, CBoxRoot1->currentIndex(), keyIndex);
  CommitTrack(*this, 2, keyIndex, g);
  GeneratorEnd();
}

}  // namespace cantiva
