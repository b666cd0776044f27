// The hidden record lists' handlers. The capture chain joins them with
// recording; until then they keep the chosen rate and bits and report a
// missing capture device.
#include <QComboBox>

#include "app/FormMain.h"

namespace cantiva {

void TFormMain::CBoxRecChange() {
  if (CBoxRec->currentIndex() < 0 && !ChooseProp)
    Svc.prompts->Message(QStringLiteral(
        "Audio record device could not be found. Please open the system's sound settings and "
        "select and enable some record device."));
}

void TFormMain::CBoxSRateChange() {
  static constexpr uint32_t Rates[] = {11025, 44100, 48000, 96000};
  const int i = CBoxSRate->currentIndex();
  if (i >= 0 && i < 4) iSampleRate = Rates[i];
}

void TFormMain::CBoxBitsChange() {
  static constexpr uint8_t Bits[] = {8, 16, 24, 32};
  const int i = CBoxBits->currentIndex();
  if (i >= 0 && i < 4) iBits = Bits[i];
}

}  // namespace cantiva
