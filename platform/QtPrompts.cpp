#include "platform/QtPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace cantiva {

namespace {

// The text with a word joiner between the characters of each word, so a
// box breaks its lines only at blanks and a file's path stays on one line.
QString UnbrokenWords(const QString& text) {
  QString joined;
  joined.reserve(text.size() * 2);
  for (qsizetype i = 0; i < text.size(); ++i) {
    joined += text[i];
    if (i + 1 < text.size() && !text[i].isSpace() && !text[i + 1].isSpace() && !text[i].isHighSurrogate())
      joined += QChar(0x2060);
  }
  return joined;
}

void ShowBox(QMessageBox& box, const QString& text) {
  box.setTextFormat(Qt::PlainText);
  box.setText(UnbrokenWords(text));
}

}  // namespace

void TQtPrompts::Message(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Cantiva"), QString(), QMessageBox::Ok, fParent);
  ShowBox(box, text);
  box.exec();
}

void TQtPrompts::Notification(const QString& title) {
  // A desktop's notification may be dropped, or outlived by the program that
  // sent it; the fatal conditions that use one are shown as a modal box, so
  // the user has seen them before the program ends.
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Cantiva"), QString(), QMessageBox::Ok, fParent);
  ShowBox(box, title);
  box.exec();
}

TAnswer TQtPrompts::Question(const QString& text) {
  if (fQuestionBox) return fQuestionBox(text);
  QMessageBox box(QMessageBox::Question, QStringLiteral("Cantiva dialog"), QString(),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, fParent);
  ShowBox(box, text);
  switch (box.exec()) {
    case QMessageBox::Yes: return TAnswer::Yes;
    case QMessageBox::No: return TAnswer::No;
    case QMessageBox::Cancel: return TAnswer::Cancel;
    default: return TAnswer::None;
  }
}

QString TQtPrompts::OpenFile(const QString& title, const QString& folder, const QString& filter) {
  // A typed name that does not exist is returned as it stands, so the
  // program's own rules (its extension, its "not exists" box) judge it; the
  // desktop's own dialogs refuse such a name, this one takes it.
  QFileDialog dialog(fParent, title, folder, filter);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted) return QString();
  return dialog.selectedFiles().value(0);
}

QString TQtPrompts::SaveFile(const QString& title, const QString& folder, const QString& filter,
                             const QString& suggested) {
  QString start = suggested.isEmpty() ? folder : folder + QLatin1Char('/') + suggested;
  return QFileDialog::getSaveFileName(fParent, title, start, filter, nullptr,
                                      QFileDialog::DontConfirmOverwrite);
}

}  // namespace cantiva
