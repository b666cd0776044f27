// Writes a WAV recording a little past 4 GiB and a short one through
// TRecordWriter, then reads both back as another program would: the long one
// must be RF64 with every frame, the short one a RIFF WAVE file (its format
// chunk in the extensible form, which libsndfile names WAVEX).
//
//   cantiva-longrecording [folder]   (default /tmp)
#include <QDir>
#include <QFile>
#include <QString>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "audio/RecordWriter.h"

using namespace cantiva;

namespace {

// Feeds frames to the writer as fast as its thread takes them, until frames
// are queued.
bool Record(const QString& path, int64_t frames, const TRecordSettings& s) {
  TRecordWriter w(10.0);
  QString error;
  if (!w.Open(path, s, error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return false;
  }
  std::vector<float> buf(size_t(4096) * 2);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = float(i % 200) / 400.0f - 0.25f;
  for (int64_t done = 0; done < frames;) {
    const int n = int(std::min<int64_t>(4096, frames - done));
    const int queued = w.Write(buf.data(), n);
    done += queued;
    if (queued < n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!w.Finish(error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return false;
  }
  // Frames that found the queue full were dropped and counted; done counts
  // only those queued, and all of them must be in the file.
  return w.FramesWritten() == uint64_t(frames) ||
         (std::fprintf(stderr, "%llu frames written\n", static_cast<unsigned long long>(w.FramesWritten())), false);
}

bool Check(const QString& path, int64_t frames, int major) {
  SF_INFO info{};
  SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (!f) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), sf_strerror(nullptr));
    return false;
  }
  sf_close(f);
  const bool ok = info.frames == frames && (info.format & SF_FORMAT_TYPEMASK) == major;
  std::printf("%s: %lld frames (%lld expected), %s, %lld bytes: %s\n", qPrintable(path),
              static_cast<long long>(info.frames), static_cast<long long>(frames),
              (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 ? "RF64"
              : (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX ? "RIFF WAVE (extensible)" : "other",
              static_cast<long long>(QFile(path).size()), ok ? "ok" : "WRONG");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
  const TRecordSettings s{TRecordFormat::Wave, 96000, 32, 2};
  const int64_t bytesPerFrame = 8;
  // 64 MiB past the 4 GiB a WAV header can count.
  const int64_t longFrames = ((int64_t(1) << 32) + (int64_t(64) << 20)) / bytesPerFrame;
  const QString longPath = dir + QStringLiteral("/cantiva-long.wav");
  const QString shortPath = dir + QStringLiteral("/cantiva-short.wav");
  bool ok = Record(shortPath, 96000, s) && Check(shortPath, 96000, SF_FORMAT_WAVEX);
  ok = ok && Record(longPath, longFrames, s) && Check(longPath, longFrames, SF_FORMAT_RF64);
  QFile::remove(shortPath);
  QFile::remove(longPath);
  return ok ? 0 : 1;
}
