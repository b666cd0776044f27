#include <QLabel>
#include <QProgressBar>

#include "app/FormMain.h"
#include "sequencer/Tempo.h"

namespace cantiva {

void TFormMain::ShowProgress(int value, TDisplayOrder::TStamp stamp) {
  if (fProgressShown.Admit(stamp)) ProgrBarSeqPlay->setValue(value);
}

void TFormMain::ShowClock(int ticks, TDisplayOrder::TStamp stamp) {
  if (fClockShown.Admit(stamp)) LblTime->setText(ClockText(ticks));
}

}  // namespace cantiva
