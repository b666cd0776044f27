#pragma once
#include <QDialog>

namespace cantiva {

class TFormMain;

// The audio panel.
class TFormAudio : public QDialog {
  Q_OBJECT
public:
  explicit TFormAudio(TFormMain* main);
};

// The properties dialog; its creation tells the main window it is ready.
class TFormProp : public QDialog {
  Q_OBJECT
public:
  explicit TFormProp(TFormMain* main);
  void FormCreate();

private:
  TFormMain* fMain;
};

// The About box.
class TFormAbout : public QDialog {
  Q_OBJECT
public:
  explicit TFormAbout(TFormMain* main);
};

// The Yes/No/Cancel question box.
class TFormDlg : public QDialog {
  Q_OBJECT
public:
  explicit TFormDlg(TFormMain* main);
};

}  // namespace cantiva
