/*
 * Chord button: draws from Root[1] and the width, then commits track 3 tagged with the current key
 * index.
 */
#include <QComboBox>
#include <QSpinBox>

#include "app/FormMain.h"
#include "generators/ChordGen.h"

namespace cantiva {

void TFormMain::SpBtnChordClick() {
  const int keyTag = CBoxKey1->currentIndex();
  const TGenTrack g = GenerateChord(*Svc.random, Root[1], SpinWidth1->value());
  CommitTrack(*this, 3, keyTag, g);
  GeneratorEnd();
}

}  // namespace cantiva
