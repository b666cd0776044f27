// cantiva-makedemos: makes the demo projects from their sources.
// Usage: cantiva-makedemos <output folder> <beat source folder> <source.demo>...
// Every demo project must be given exactly once.
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <cstdio>
#include <map>
#include <vector>

#include "project/BeatSource.h"
#include "project/DemoSource.h"
#include "project/ProjectFile.h"
#include "project/TextFile.h"

using namespace cantiva;

namespace {

int Fail(const QString& message) {
  std::fprintf(stderr, "cantiva-makedemos: %s\n", qPrintable(message));
  return 1;
}

// Reads a file and splits it into lines; on failure it returns nullopt and sets error, with its
// own message when the file is too large.
std::optional<QStringList> ReadLines(const QString& path, QString& error) {
  QByteArray bytes;
  const TTextRead r = ReadTextFile(path, bytes);
  if (r.Status != TTextReadStatus::Ok) {
    error = r.Status == TTextReadStatus::TooLarge ? path + u": file too large"_qs : r.ErrorText;
    return std::nullopt;
  }
  return SplitLines(DecodeText(bytes).Text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Fail(u"usage: cantiva-makedemos <output folder> <beat source folder> <source.demo>..."_qs);
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  const QString beatDir = QString::fromLocal8Bit(argv[2]);
  const QStringList& names = DemoNames();

  // Each beat is read at most once. A failed lookup is cached as nullopt, so a later lookup of the
  // same name returns nullopt without setting beatError again.
  std::map<QString, std::optional<TProjectData>> beatCache;
  QString beatError;
  const TBeatLookup beats = [&](const QString& name) -> std::optional<TProjectData> {
    auto it = beatCache.find(name);
    if (it != beatCache.end()) return it->second;
    std::optional<TProjectData> song;
    // Beats are looked up by name as "<beat source folder>/<name>.beat", so "Rock" gives
    // "beats/Rock.beat".
    const QString path = beatDir + QLatin1Char('/') + name + u".beat"_qs;
    QString error;
    // A missing file gives nullopt and leaves beatError empty. A file that can't be read or parsed
    // sets beatError to the reason.
    if (QFileInfo(path).isFile()) {
      if (const auto lines = ReadLines(path, error)) {
        const TBeatSource src = ParseBeatSource(*lines);
        if (src.Ok()) song = src.Song;
        else beatError = QStringLiteral("%1:%2: %3").arg(path).arg(src.ErrorLine).arg(src.Error);
      } else {
        beatError = error;
      }
    }
    // Successes and failures are both stored under the name before being returned.
    return beatCache[name] = song;
  };

  // Everything is read and checked before the first file is written.
  std::vector<std::pair<QString, TProjectData>> demos;
  QSet<QString> given;
  // Demo sources start at the third argument; the first two are the output and beat folders.
  for (int i = 3; i < argc; ++i) {
    const QString path = QString::fromLocal8Bit(argv[i]);
    const QString name = QFileInfo(path).completeBaseName();
    if (!names.contains(name)) return Fail(QStringLiteral("%1: no demo project is named \"%2\"").arg(path, name));
    if (given.contains(name)) return Fail(QStringLiteral("%1: demo \"%2\" is given twice").arg(path, name));
    given.insert(name);
    QString error;
    const auto lines = ReadLines(path, error);
    if (!lines) return Fail(error);
    // Clearing here ties any beat detail to the lookups made while this demo is parsed.
    beatError.clear();
    const TDemoSource src = ParseDemoSource(*lines, beats);
    // A failing beat's reason follows the demo's error in parentheses, as in "d.demo:4: bad beat
    // (beats/Rock.beat:2: bad line)".
    if (!src.Ok())
      return Fail(QStringLiteral("%1:%2: %3%4").arg(path).arg(src.ErrorLine).arg(src.Error,
                  beatError.isEmpty() ? QString() : u" ("_qs + beatError + u')'));
    demos.emplace_back(name, src.Song);
  }
  // Once every demo is read, each listed name must have been given, so nothing is written while
  // one is missing.
  for (const QString& name : names)
    if (!given.contains(name)) return Fail(QStringLiteral("no source for demo \"%1\"").arg(name));

  for (const auto& [name, song] : demos) {
    TProjBuffer buffer;
    // Each demo is saved as "<output folder>/<name>.ctv". The first failed save ends the run, and
    // files already written stay.
    const TTextWrite w = SaveProject(buffer, song, outDir + QLatin1Char('/') + name + u".ctv"_qs);
    if (!w.Ok) return Fail(w.ErrorText);
  }
  return 0;
}
