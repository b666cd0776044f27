#pragma once
#include <QString>

namespace cantiva {

// The fixed places of the program, injected so tests run in a temporary folder.
struct TPaths {
  QString ExePath;         // full path of the running executable
  QString SettingsParent;  // parent of the settings folder
  QString SettingsDir;     // ".../KvRegistration"
  QString DocumentsBase;   // parent of the project folder
  QString ProjectDir;      // ".../Cantiva1"

  QString SettingsFile() const { return SettingsDir + QStringLiteral("/Cantiva1Properties"); }

  // The desktop's own folders.
  static TPaths System(const QString& exePath);
  // Everything under one root folder, for tests.
  static TPaths UnderRoot(const QString& root, const QString& exePath);
};

// The program folder: <exe folder>/../share/cantiva when it exists, else the
// executable's folder; no trailing separator.
QString ProgramFolder(const QString& exePath);

}  // namespace cantiva
