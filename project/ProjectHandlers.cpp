#include "app/FormMain.h"
#include "project/ProjectFile.h"

namespace cantiva {

void TFormMain::CheckCellUsed() {
  std::lock_guard lock(FCriticalSection);
  CellUsed = cantiva::CheckCellUsed(StrGrid);
}

// The project commands complete these; with no project file yet, a pending
// open is simply dropped.
void TFormMain::AskSaveChanges() { WillOpenProj = false; }

void TFormMain::CloseProj() { WillOpenProj = false; }

void TFormMain::SpBtnSaveProjClick() {}

}  // namespace cantiva
