#include <QLabel>
#include <QProgressBar>

#include "app/FormMain.h"
#include "app/Guard.h"
#include "sequencer/Tempo.h"

namespace cantiva {

void TFormMain::RunPosted() {
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard lock(fPostLock);
    posted.swap(fPosted);
    fPostWake = false;
  }
  for (auto& fn : posted) RunGuarded(fn);
}

void TFormMain::ShowProgress(int value, TDisplayOrder::TStamp stamp) {
  if (fProgressShown.Admit(stamp)) ProgrBarSeqPlay->setValue(value);
}

void TFormMain::ShowClock(int ticks, TDisplayOrder::TStamp stamp) {
  if (fClockShown.Admit(stamp)) LblTime->setText(ClockText(ticks));
}

}  // namespace cantiva
