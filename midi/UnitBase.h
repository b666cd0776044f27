#pragma once
#include <QString>
#include <stdexcept>

namespace cantiva {

// Base of the MIDI layer's exceptions: a message text.
class EKvError : public std::runtime_error {
public:
  explicit EKvError(const QString& message)
      : std::runtime_error(message.toStdString()), fMessage(message) {}
  const QString& Message() const noexcept { return fMessage; }

private:
  QString fMessage;
};

// Raised on Windows when the ANSI code page has no default character
// (res::SFailedAnsiReplacementChar). Linux has no ANSI code page, so nothing
// raises it; the class is kept for the layer's shape.
class EKvInternalError : public EKvError {
public:
  using EKvError::EKvError;
};

}  // namespace cantiva
