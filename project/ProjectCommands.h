#pragma once
#include <QString>

namespace cantiva {

// Texts and names of the project commands, free of widgets.
inline const QString TxtNoProjectLoaded = QStringLiteral("No project file loaded.");
inline const QString TxtProjectNotExists = QStringLiteral("Project file not exists!");
// Followed by the reason.
inline const QString TxtProjectNotDeleted = QStringLiteral("The project file could not be deleted: ");
// The filter of the open and save dialogs.
inline const QString ProjectFileFilter = QStringLiteral("Project file (*.ctv)");

// The name with the project extension: an existing extension is replaced by
// ".ctv", a missing one appended. A ".ctv" in other letter case stays, so the
// file chosen is the file used on a case-sensitive file system.
QString WithProjectExtension(const QString& path);

// The three questions; a file name is shown without its folder.
QString SaveChangesQuestion(const QString& projName);
QString ReplaceQuestion(const QString& path);
QString DeleteQuestion(const QString& path);

}  // namespace cantiva
