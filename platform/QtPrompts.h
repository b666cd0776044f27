#pragma once
#include "platform/Prompts.h"

class QWidget;

namespace cantiva {

// The real boxes and dialogs, parented to the main window once it exists.
class TQtPrompts final : public Prompts {
public:
  void SetParent(QWidget* parent) { fParent = parent; }
  void Message(const QString& text) override;
  void Notification(const QString& title) override;
  TAnswer Question(const QString& text) override;
  QString OpenFile(const QString& title, const QString& folder, const QString& filter) override;
  QString SaveFile(const QString& title, const QString& folder, const QString& filter,
                   const QString& suggested) override;

private:
  QWidget* fParent = nullptr;
};

}  // namespace cantiva
