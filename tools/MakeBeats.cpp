// cantiva-makebeats: makes the beat library's project files from their
// sources. Usage: cantiva-makebeats <output folder> <source.beat>...
// Every beat of the beat lists must be given exactly once.
#include <QFileInfo>
#include <QSet>
#include <cstdio>
#include <vector>

#include "project/BeatLibrary.h"
#include "project/BeatSource.h"
#include "project/ProjectFile.h"
#include "project/TextFile.h"

using namespace cantiva;

namespace {

int Fail(const QString& message) {
  std::fprintf(stderr, "cantiva-makebeats: %s\n", qPrintable(message));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail(u"usage: cantiva-makebeats <output folder> <source.beat>..."_qs);
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  const QStringList names = BeatNames();

  // Everything is read and checked before the first file is written.
  std::vector<std::pair<QString, TProjectData>> beats;
  QSet<QString> given;
  for (int i = 2; i < argc; ++i) {
    const QString path = QString::fromLocal8Bit(argv[i]);
    // The beat's name comes from the file name, not its contents: completeBaseName drops only the
    // last suffix, so "a/Rock.beat" gives "Rock" and "x.y.beat" gives "x.y".
    const QString name = QFileInfo(path).completeBaseName();
    if (!names.contains(name)) return Fail(QStringLiteral("%1: no beat list holds \"%2\"").arg(path, name));
    // Tracking the names given means the same beat can't be given twice, even from two different
    // folders.
    if (given.contains(name)) return Fail(QStringLiteral("%1: beat \"%2\" is given twice").arg(path, name));
    given.insert(name);

    QByteArray bytes;
    const TTextRead r = ReadTextFile(path, bytes);
    if (r.Status != TTextReadStatus::Ok)
      return Fail(r.Status == TTextReadStatus::TooLarge ? path + u": file too large"_qs : r.ErrorText);
    // The bytes are decoded to text and split into lines before the beat source is parsed.
    const TBeatSource src = ParseBeatSource(SplitLines(DecodeText(bytes).Text));
    if (!src.Ok())
      return Fail(QStringLiteral("%1:%2: beat \"%3\", line %2: %4")
                      .arg(path).arg(src.ErrorLine).arg(name, src.Error));
    beats.emplace_back(name, src.Song);
  }
  // Once every argument is read, each listed beat must have been given, so nothing is written
  // while a beat is missing.
  for (const QString& name : names)
    if (!given.contains(name)) return Fail(QStringLiteral("no source for beat \"%1\"").arg(name));

  // Files are written in argument order, and the first failed save ends the run.
  for (const auto& [name, song] : beats) {
    TProjBuffer buffer;
    const TTextWrite w = SaveProject(buffer, song, BeatFilePath(outDir, name));
    if (!w.Ok) return Fail(w.ErrorText);
  }
  return 0;
}
