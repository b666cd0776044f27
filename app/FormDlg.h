#pragma once
#include <QDialog>

#include "platform/Prompts.h"

class QLabel;
class QPushButton;

namespace cantiva {

class TFormMain;

// The Yes/No/Cancel question box. The answer lands in the main window's
// DlgYes, DlgNo and DlgCancel; a box closed otherwise leaves all three false.
class TFormDlg : public QDialog {
  Q_OBJECT
public:
  explicit TFormDlg(TFormMain* main);

  QLabel* LblMsg = nullptr;
  QPushButton* SpBtnYes = nullptr;
  QPushButton* SpBtnNo = nullptr;
  QPushButton* SpBtnCancel = nullptr;

  // Puts text into LblMsg: on one line, or wrapped onto two, shrunk if it must.
  void SetQuestion(const QString& text);
  // Shows text modally and returns the answer the box left.
  TAnswer Ask(const QString& text);

  void FormShow();
  void FormClose();
  void SpBtnYesClick();
  void SpBtnNoClick();
  void SpBtnCancelClick();

  void done(int result) override;

protected:
  void showEvent(QShowEvent* e) override;

private:
  TFormMain* fMain;
};

}  // namespace cantiva
