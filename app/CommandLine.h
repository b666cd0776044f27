#pragma once
#include <QString>
#include <QStringList>

namespace cantiva {

// Lower-case extension from the last dot of the last path component, dot
// included; "" when that component has no dot.
QString FileExtLower(const QString& path);

// The command-line walk of the main window's creation: each of the program's
// own path and its arguments in turn; a ".ctv" argument becomes the project to
// open, any other one clears the name but not the request.
void WalkCommandLine(const QStringList& args, QString& sStrtFileName, bool& LoadStartFile);

}  // namespace cantiva
