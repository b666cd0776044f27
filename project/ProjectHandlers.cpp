#include "app/FormMain.h"

namespace cantiva {

void TFormMain::CheckCellUsed() {
  std::lock_guard lock(FCriticalSection);
  CellUsed = false;
  for (int track = 1; track <= 12 && !CellUsed; ++track) {
    const int rows = (track >= 5 && track <= 8) ? 192 : 96;
    for (int r = 0; r < rows; ++r)
      if (StrGrid.Cells(track - 1, r) != QLatin1String("0")) {
        CellUsed = true;
        break;
      }
  }
}

// The project commands complete these; with no project file yet, a pending
// open is simply dropped.
void TFormMain::AskSaveChanges() { WillOpenProj = false; }

void TFormMain::CloseProj() { WillOpenProj = false; }

void TFormMain::SpBtnSaveProjClick() {}

}  // namespace cantiva
