/*
 * Picks the project to open from the command-line arguments, using the lower-cased extension of
 * each argument's last path component.
 */
#include "app/CommandLine.h"

namespace cantiva {

QString FileExtLower(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString name = path.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return QString();
  return name.mid(dot).toLower();
}

void WalkCommandLine(const QStringList& args, QString& sStrtFileName, bool& LoadStartFile) {
  sStrtFileName.clear();
  for (const QString& a : args) {
    // Every argument overwrites the result, so the last one decides: for {"a.ctv", "b.txt"} the
    // name ends empty while LoadStartFile stays true, because this walk only ever sets it.
    if (FileExtLower(a) == QLatin1String(".ctv")) {
      sStrtFileName = a;
      LoadStartFile = true;
    } else {
      sStrtFileName.clear();
    }
  }
}

}  // namespace cantiva
