/*
 * Builds the program's fixed locations, either from the desktop's standard folders or beneath one
 * root folder, with the same subfolder names in both. It also finds the folder of the program's
 * shared files from the executable's path.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace cantiva {

TPaths TPaths::System(const QString& exePath) {
  TPaths p;
  p.ExePath = exePath;
  p.SettingsParent = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  p.SettingsDir = p.SettingsParent + QStringLiteral("/KvRegistration");
  p.DocumentsBase = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  p.ProjectDir = p.DocumentsBase + QStringLiteral("/Cantiva1");
  return p;
}

TPaths TPaths::UnderRoot(const QString& root, const QString& exePath) {
  TPaths p;
  p.ExePath = exePath;
  p.SettingsParent = root + QStringLiteral("/home/.config");
  p.SettingsDir = p.SettingsParent + QStringLiteral("/KvRegistration");
  p.DocumentsBase = root + QStringLiteral("/home/Documents");
  p.ProjectDir = p.DocumentsBase + QStringLiteral("/Cantiva1");
  return p;
}

QString ProgramFolder(const QString& exePath) {
  const QString exeDir = QFileInfo(exePath).absolutePath();
  // Example: for an executable at /usr/bin/cantiva, cleanPath resolves the ".." and gives
  // /usr/share/cantiva. When that folder is missing, the executable's own folder is used.
  const QString share = QDir::cleanPath(exeDir + QStringLiteral("/../share/cantiva"));
  if (QFileInfo(share).isDir()) return share;
  return QDir::cleanPath(exeDir);
}

}  // namespace cantiva
