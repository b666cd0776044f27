/*
 * Scripted answers for the test prompts: each question or file dialog is recorded first, then
 * takes the next queued answer or path, and throws a logic_error when none is queued. Open and
 * save dialogs share one queue of paths, so scripted files are used in call order. Messages and
 * Notifications filter the recorded list by kind, in the order shown.
 */
#include "platform/Prompts.h"

#include <QStringList>

namespace cantiva {

TAnswer TFakePrompts::Question(const QString& text) {
  fShown.push_back({Shown::Question, text});
  if (fAnswers.empty()) throw std::logic_error("unexpected question: " + text.toStdString());
  TAnswer a = fAnswers.front();
  fAnswers.pop_front();
  return a;
}

QString TFakePrompts::OpenFile(const QString& title, const QString&, const QString&) {
  fShown.push_back({Shown::OpenFile, title});
  if (fFiles.empty()) throw std::logic_error("unexpected open dialog: " + title.toStdString());
  QString f = fFiles.front();
  fFiles.pop_front();
  return f;
}

QString TFakePrompts::SaveFile(const QString& title, const QString&, const QString&,
                               const QString&) {
  fShown.push_back({Shown::SaveFile, title});
  if (fFiles.empty()) throw std::logic_error("unexpected save dialog: " + title.toStdString());
  QString f = fFiles.front();
  fFiles.pop_front();
  return f;
}

QStringList TFakePrompts::Messages() const {
  QStringList l;
  for (const auto& s : fShown)
    if (s.kind == Shown::Message) l << s.text;
  return l;
}

QStringList TFakePrompts::Notifications() const {
  QStringList l;
  for (const auto& s : fShown)
    if (s.kind == Shown::Notification) l << s.text;
  return l;
}

}  // namespace cantiva
