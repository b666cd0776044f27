#pragma once
#include <functional>

#include "platform/Prompts.h"

class QWidget;

namespace cantiva {

// The real boxes and dialogs, parented to the main window once it exists.
class TQtPrompts final : public Prompts {
public:
  void SetParent(QWidget* parent) { fParent = parent; }
  // The program's own question box; a plain message box until it is set.
  void SetQuestionBox(std::function<TAnswer(const QString&)> box) { fQuestionBox = std::move(box); }
  void Message(const QString& text) override;
  void Notification(const QString& title) override;
  TAnswer Question(const QString& text) override;
  QString OpenFile(const QString& title, const QString& folder, const QString& filter) override;
  QString SaveFile(const QString& title, const QString& folder, const QString& filter,
                   const QString& suggested) override;

private:
  QWidget* fParent = nullptr;
  std::function<TAnswer(const QString&)> fQuestionBox;
};

}  // namespace cantiva
