/*
 * Implements the modal Yes/No/Cancel question box and the main window's AskQuestion. Showing the
 * box clears the main window's three answer flags. A button sets one flag and closes the box
 * through done, and Ask reads the flags back into a TAnswer after exec returns. SetQuestion
 * chooses the label's font size, wrapping and geometry before each showing. AskQuestion takes its
 * answer from the prompts service and mirrors it into the same flags, so callers read DlgYes,
 * DlgNo and DlgCancel either way.
 */
#include "app/FormDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/FormMain.h"
#include "app/Guard.h"

namespace cantiva {

TFormDlg::TFormDlg(TFormMain* main)
    : QDialog(main, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), fMain(main) {
  setObjectName(QStringLiteral("FormDlg"));
  setWindowTitle(QStringLiteral("Cantiva dialog"));
  setModal(true);
  setFixedSize(460, 140);
  move(360, 330);
  // Its own colours, whatever style the program wears.
  setStyleSheet(QStringLiteral(
      "QDialog#FormDlg { background: #F4F4F8; }"
      "QLabel#LblMsg { color: #4B0082; background: transparent; }"
      "QPushButton { color: #FF0000; background: #ECECEC; border: 1px solid #A0A0A0;"
      " border-radius: 3px; }"
      "QPushButton:focus { border: 1px solid #4B0082; }"
      "QPushButton:pressed { color: #00BFFF; background: #DCDCDC; }"));

  LblMsg = new QLabel(this);
  LblMsg->setObjectName(QStringLiteral("LblMsg"));
  LblMsg->setGeometry(10, 25, 440, 24);
  LblMsg->setAlignment(Qt::AlignCenter);

  const auto button = [this](const char* name, const QString& text, int x) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, 80, 60, 30);
    // Enter answers with the focused button, as Space does.
    b->setAutoDefault(true);
    return b;
  };
  SpBtnYes = button("SpBtnYes", QStringLiteral("Yes"), 100);
  SpBtnNo = button("SpBtnNo", QStringLiteral("No"), 200);
  SpBtnCancel = button("SpBtnCancel", QStringLiteral("Cancel"), 300);
  SetQuestion(QString());
  connect(SpBtnYes, &QPushButton::clicked, this, Guarded([this](auto&&...) { SpBtnYesClick(); }));
  connect(SpBtnNo, &QPushButton::clicked, this, Guarded([this](auto&&...) { SpBtnNoClick(); }));
  connect(SpBtnCancel, &QPushButton::clicked, this, Guarded([this](auto&&...) { SpBtnCancelClick(); }));
}

void TFormDlg::SetQuestion(const QString& text) {
  // One line of 10 pt where it fits; else two lines over the room above the
  // buttons, in a smaller font if two lines of 10 pt are not enough.
  constexpr int width = 440, lineHeight = 24, twoLinesTop = 8, twoLinesHeight = 64;
  // The style sheet is applied before the font is read, so the measured font is the styled one.
  LblMsg->ensurePolished();
  QFont font = LblMsg->font();
  int points = 10;
  bool wrap = false;
  // Only 10 pt is tried on one line, against 432 pixels. At every size from 10 down to 6, the
  // wrapped text must fit 432 pixels wide, within two line spacings and 64 pixels high.
  for (; points >= 6; --points) {
    font.setPointSize(points);
    const QFontMetrics fm(font);
    if (points == 10 && fm.horizontalAdvance(text) <= width - 8) break;
    const QRect r = fm.boundingRect(QRect(0, 0, width - 8, twoLinesHeight), Qt::TextWordWrap, text);
    if (r.width() <= width - 8 && r.height() <= 2 * fm.lineSpacing() && r.height() <= twoLinesHeight) {
      wrap = true;
      break;
    }
  }
  // When even 6 pt fails the two-line test, the loop leaves points at 5; the text is then set at 6
  // pt and wrapped anyway.
  if (points < 6) {
    points = 6;
    wrap = true;
  }
  LblMsg->setStyleSheet(QStringLiteral("QLabel#LblMsg { font-size: %1pt; }").arg(points));
  LblMsg->setWordWrap(wrap);
  LblMsg->setGeometry(wrap ? QRect(10, twoLinesTop, width, twoLinesHeight) : QRect(10, 25, width, lineHeight));
  LblMsg->setText(text);
}

TAnswer TFormDlg::Ask(const QString& text) {
  SetQuestion(text);
  exec();
  // At most one flag is true here, since FormShow cleared all three when the box appeared; Escape
  // or the window's close button sets none and gives None.
  if (fMain->DlgYes) return TAnswer::Yes;
  if (fMain->DlgNo) return TAnswer::No;
  if (fMain->DlgCancel) return TAnswer::Cancel;
  return TAnswer::None;
}

void TFormDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TFormDlg::FormShow() {
  fMain->DlgYes = false;
  fMain->DlgNo = false;
  fMain->DlgCancel = false;
  SpBtnYes->setFocus();
}

// Every way the box closes passes here: its buttons, Escape, the window
// manager's close.
void TFormDlg::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TFormDlg::FormClose() { LblMsg->clear(); }

void TFormDlg::SpBtnYesClick() {
  fMain->DlgYes = true;
  done(QDialog::Accepted);
}

void TFormDlg::SpBtnNoClick() {
  fMain->DlgNo = true;
  done(QDialog::Accepted);
}

void TFormDlg::SpBtnCancelClick() {
  fMain->DlgCancel = true;
  done(QDialog::Accepted);
}

}  // namespace cantiva

namespace cantiva {

void TFormMain::AskQuestion(const QString& text) {
  const TAnswer a = Svc.prompts->Question(text);
  DlgYes = a == TAnswer::Yes;
  DlgNo = a == TAnswer::No;
  DlgCancel = a == TAnswer::Cancel;
}

}  // namespace cantiva
