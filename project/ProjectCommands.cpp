/*
 * Builds the project file name and the confirmation texts of the project commands; each text shows
 * only the file part of its path, and an empty project name shows as "untitled".
 */
#include "project/ProjectCommands.h"

#include <QFileInfo>

namespace cantiva {

QString WithProjectExtension(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // A dot that begins the name (".song") starts no extension.
  if (dot <= slash + 1) return path + QStringLiteral(".ctv");
  if (path.mid(dot).compare(QLatin1String(".ctv"), Qt::CaseInsensitive) == 0) return path;
  return path.left(dot) + QStringLiteral(".ctv");
}

QString SaveChangesQuestion(const QString& projName) {
  return QStringLiteral("Do you want to save changes to project ") +
         (projName.isEmpty() ? QStringLiteral("untitled") : QFileInfo(projName).fileName()) +
         QStringLiteral("?");
}

QString ReplaceQuestion(const QString& path) {
  return QStringLiteral("Do you want to replace existing file ") + QFileInfo(path).fileName() +
         QStringLiteral("?");
}

QString DeleteQuestion(const QString& path) {
  return QStringLiteral("Do you want to permanently delete project ") +
         QFileInfo(path).fileName() + QStringLiteral("?");
}

}  // namespace cantiva
