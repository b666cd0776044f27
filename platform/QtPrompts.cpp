#include "platform/QtPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace cantiva {

void TQtPrompts::Message(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Cantiva"), text, QMessageBox::Ok, fParent);
  box.exec();
}

void TQtPrompts::Notification(const QString& title) {
  // A desktop's notification may be dropped, or outlived by the program that
  // sent it; the fatal conditions that use one are shown as a modal box, so
  // the user has seen them before the program ends.
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Cantiva"), title, QMessageBox::Ok, fParent);
  box.exec();
}

TAnswer TQtPrompts::Question(const QString& text) {
  if (fQuestionBox) return fQuestionBox(text);
  QMessageBox box(QMessageBox::Question, QStringLiteral("Cantiva dialog"), text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, fParent);
  switch (box.exec()) {
    case QMessageBox::Yes: return TAnswer::Yes;
    case QMessageBox::No: return TAnswer::No;
    case QMessageBox::Cancel: return TAnswer::Cancel;
    default: return TAnswer::None;
  }
}

QString TQtPrompts::OpenFile(const QString& title, const QString& folder, const QString& filter) {
  return QFileDialog::getOpenFileName(fParent, title, folder, filter);
}

QString TQtPrompts::SaveFile(const QString& title, const QString& folder, const QString& filter,
                             const QString& suggested) {
  QString start = suggested.isEmpty() ? folder : folder + QLatin1Char('/') + suggested;
  return QFileDialog::getSaveFileName(fParent, title, start, filter, nullptr,
                                      QFileDialog::DontConfirmOverwrite);
}

}  // namespace cantiva
