#pragma once
#include <memory>

#include "app/FormMain.h"
#include "app/SecondaryForms.h"

namespace cantiva {

// The five windows, created in their order; the main window owns the others.
struct TWindows {
  std::unique_ptr<TFormMain> FormMain;
  TFormAudio* FormAudio = nullptr;
  TFormProp* FormProp = nullptr;
  TFormAbout* FormAbout = nullptr;
  TFormDlg* FormDlg = nullptr;
};

TWindows CreateWindows(TServices& services);

// The program's main block: creates the windows, shows the main window and
// runs the message loop.
int ProgramEntry(int argc, char** argv);

}  // namespace cantiva
