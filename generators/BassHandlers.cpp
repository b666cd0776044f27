/*
 * Bass button: draws from Root[1], the key, the width and the density, then commits track 4 with
 * the key as its tag.
 */
#include <QComboBox>
#include <QSpinBox>

#include "app/FormMain.h"
#include "generators/BassGen.h"

namespace cantiva {

void TFormMain::SpBtnBassClick() {
  const int keyTag = CBoxKey1->currentIndex();
  const TGenTrack g =
      GenerateBass(*Svc.random, Root[1], keyTag, SpinWidth1->value(), SpinDens1->value());
  CommitTrack(*this, 4, keyTag, g);
  GeneratorEnd();
}

}  // namespace cantiva
