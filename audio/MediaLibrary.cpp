// Loads the FFmpeg decoder module on first use.
#include <dlfcn.h>
#include <unistd.h>

#include <QByteArray>
#include <QFileInfo>
#include <cstdio>
#include <future>
#include <mutex>

#include "audio/MediaFile.h"

namespace cantiva {

namespace {

struct TMediaLibrary {
  IMediaFile* (*make)() = nullptr;
  const char* (*version)() = nullptr;
  QString error;  // why it could not load
};

// Beside the executable, whichever of the program, the tests or the
// benchmarks is running.
QByteArray ModulePath() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const QString dir = n > 0 ? QFileInfo(QString::fromLocal8Bit(exe, int(n))).absolutePath() : QStringLiteral(".");
  return QFile::encodeName(dir + QStringLiteral("/libcantiva_media.so"));
}

// Defined before gPreload, so that it outlives a load still running when
// the program ends.
TMediaLibrary gLibrary;
std::once_flag gLoadOnce;

// A load started by PreloadMediaLibrary; the program's end waits for it.
std::future<void> gPreload;

const TMediaLibrary& Library() {
  std::call_once(gLoadOnce, [] {
    TMediaLibrary& library = gLibrary;
    const QByteArray path = ModulePath();
    // Kept loaded for the life of the process.
    void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle) {
      library.make = reinterpret_cast<IMediaFile* (*)()>(dlsym(handle, "cantiva_media_make"));
      library.version = reinterpret_cast<const char* (*)()>(dlsym(handle, "cantiva_media_version"));
    }
    if (!library.make || !library.version) {
      const char* why = dlerror();
      library.make = nullptr;
      library.version = nullptr;
      library.error = QStringLiteral("The media libraries could not be loaded (%1).")
                          .arg(why ? QString::fromLocal8Bit(why) : QString::fromLocal8Bit(path));
      std::fprintf(stderr, "cantiva: %s\n", qPrintable(library.error));
    }
  });
  return gLibrary;
}

}  // namespace

std::unique_ptr<IMediaFile> MakeMediaFile(QString& error) {
  const TMediaLibrary& library = Library();
  if (!library.make) {
    error = library.error;
    return nullptr;
  }
  return std::unique_ptr<IMediaFile>(library.make());
}

QString MediaLibraryVersion() {
  const TMediaLibrary& library = Library();
  const char* version = library.version ? library.version() : nullptr;
  return version ? QString::fromUtf8(version) : QString();
}

void PreloadMediaLibrary() {
  if (!gPreload.valid()) gPreload = std::async(std::launch::async, [] { Library(); });
}

}  // namespace cantiva
