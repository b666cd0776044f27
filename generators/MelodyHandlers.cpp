#include <QComboBox>
#include <QSpinBox>

#include "app/FormMain.h"
#include "generators/GenRules.h"

namespace cantiva {

void TFormMain::CBoxRoot1Change() {
  std::lock_guard lock(FCriticalSection);
  Root[1] = static_cast<int16_t>(CBoxRoot1->currentIndex() + 12);
}

void TFormMain::SpBtnMelClick() {
  const int keyTag = CBoxKey1->currentIndex();
  const int root1 = CBoxRoot1->currentIndex() + 12;
  // Drawn apart from the grid, then committed in one go, so a step never
  // plays a half-written track.
  const TStrGrid::TColumn col =
      GenerateMelody(*Svc.random, root1, keyTag, SpinWidth1->value(), SpinDens1->value());
  {
    std::lock_guard lock(FCriticalSection);
    StrGrid.SetColumnTag(0, keyTag);
    Root[1] = static_cast<int16_t>(root1);
    StrGrid.SetColumn(0, col);
  }
  GeneratorEnd();
}

}  // namespace cantiva
