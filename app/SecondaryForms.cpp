#include "app/SecondaryForms.h"

#include "app/FormMain.h"

namespace cantiva {

TFormAudio::TFormAudio(TFormMain* main) : QDialog(main) {
  setObjectName(QStringLiteral("FormAudio"));
  setWindowTitle(QStringLiteral("Audio"));
}

TFormProp::TFormProp(TFormMain* main) : QDialog(main), fMain(main) {
  setObjectName(QStringLiteral("FormProp"));
  setWindowTitle(QStringLiteral("Properties"));
  FormCreate();
}

void TFormProp::FormCreate() { fMain->FrmPropReady = true; }

TFormAbout::TFormAbout(TFormMain* main) : QDialog(main) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("About"));
}

TFormDlg::TFormDlg(TFormMain* main) : QDialog(main) {
  setObjectName(QStringLiteral("FormDlg"));
  setWindowTitle(QStringLiteral("Cantiva dialog"));
}

}  // namespace cantiva
