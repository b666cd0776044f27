#pragma once
#include <QString>
#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

namespace cantiva {

enum class TAnswer { Yes, No, Cancel, None };

// Everything the program asks of or reports to the user through a box or a
// system notification, so tests can script the user's answers.
class Prompts {
public:
  virtual ~Prompts() = default;
  // Modal message box with an OK button.
  virtual void Message(const QString& text) = 0;
  // System notification with a title only.
  virtual void Notification(const QString& title) = 0;
  // The Yes/No/Cancel question box; None when it was closed otherwise.
  virtual TAnswer Question(const QString& text) = 0;
  // Open and save dialogs; an empty result means cancelled.
  virtual QString OpenFile(const QString& title, const QString& folder, const QString& filter) = 0;
  virtual QString SaveFile(const QString& title, const QString& folder, const QString& filter,
                           const QString& suggested) = 0;
};

// Test fake: records what was shown and answers from a script.
class TFakePrompts final : public Prompts {
public:
  struct Shown {
    enum Kind { Message, Notification, Question, OpenFile, SaveFile } kind;
    QString text;
  };

  void Message(const QString& text) override {
    fShown.push_back({Shown::Message, text});
    if (OnMessage) OnMessage(text);
  }
  // Called as each message box is shown, to look at the window then.
  std::function<void(const QString&)> OnMessage;
  void Notification(const QString& title) override {
    fShown.push_back({Shown::Notification, title});
  }
  TAnswer Question(const QString& text) override;
  QString OpenFile(const QString& title, const QString&, const QString&) override;
  QString SaveFile(const QString& title, const QString&, const QString&, const QString&) override;

  void AnswerQuestion(TAnswer a) { fAnswers.push_back(a); }
  void AnswerFile(const QString& path) { fFiles.push_back(path); }

  const std::vector<Shown>& ShownItems() const { return fShown; }
  QStringList Messages() const;
  QStringList Notifications() const;
  void Clear() { fShown.clear(); }

private:
  std::vector<Shown> fShown;
  std::deque<TAnswer> fAnswers;
  std::deque<QString> fFiles;
};

}  // namespace cantiva
