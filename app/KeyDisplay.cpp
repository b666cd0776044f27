#include "app/FormMain.h"

namespace cantiva {

// The on-screen keyboard lights its keys here once it exists.
void TFormMain::ResetKeys() {}

void TFormMain::ShowPlayKey(uint8_t) {}

}  // namespace cantiva
