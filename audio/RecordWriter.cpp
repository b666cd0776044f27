#include "audio/RecordWriter.h"

#include <QFile>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cantiva {

namespace {

int WaveSubtype(int bits) {
  switch (bits) {
    case 8: return SF_FORMAT_PCM_U8;
    case 16: return SF_FORMAT_PCM_16;
    case 24: return SF_FORMAT_PCM_24;
    case 32: return SF_FORMAT_PCM_32;
  }
  return 0;
}

// Full scale is the limit: louder input saturates instead of wrapping, and a
// sample that is not a number is silence.
float Saturate(float v) {
  if (!(v == v)) return 0.0f;
  return std::clamp(v, -1.0f, 1.0f);
}

QString SystemError(int err) {
  char buf[256];
  return QString::fromLocal8Bit(strerror_r(err, buf, sizeof buf));
}

}  // namespace

// The file behind libsndfile's virtual I/O, so that a failing write is seen
// with the system's reason where it happens: libsndfile's Ogg encoder drops
// the result of its page writes, and its own file I/O names no cause.
// After a failure nothing more is appended: the file is cut back to what is
// whole (a WAV file's last full write, an Ogg stream's last full page), and
// only a WAV header's rewrite inside it goes on.
struct TRecordWriter::TSndFile {
  SNDFILE* f = nullptr;
  int fd = -1;
  bool ogg = false;
  TWriteFunction write = nullptr;
  sf_count_t pos = 0, length = 0;
  int error = 0;  // errno of the failed write; 0 while none failed
  // Ogg: where the page being written starts, its granule position, and the
  // granule position of the last page before it (all of which is on disk).
  sf_count_t pageStart = 0;
  int64_t pageGranule = 0, keptGranule = 0;

  ~TSndFile() {
    if (f) sf_close(f);
    if (fd >= 0) ::close(fd);
  }

  static TSndFile& Of(void* user) { return *static_cast<TSndFile*>(user); }
  static sf_count_t Length(void* user) { return Of(user).length; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    TSndFile& t = Of(user);
    const sf_count_t base = whence == SEEK_CUR ? t.pos : whence == SEEK_END ? t.length : 0;
    if (base + offset < 0) return -1;
    return t.pos = base + offset;
  }
  static sf_count_t Tell(void* user) { return Of(user).pos; }
  static sf_count_t Read(void* ptr, sf_count_t count, void* user) {
    TSndFile& t = Of(user);
    sf_count_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(t.fd, static_cast<char*>(ptr) + done, size_t(count - done),
                                off_t(t.pos + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    t.pos += done;
    return done;
  }
  static sf_count_t Write(const void* ptr, sf_count_t count, void* user) {
    return Of(user).Put(static_cast<const char*>(ptr), count);
  }

  sf_count_t Put(const char* data, sf_count_t count) {
    const bool appends = pos + count > length;
    if (error != 0 && appends) return 0;
    if (ogg && appends && count >= 14 && std::memcmp(data, "OggS", 4) == 0) {
      // A new page: the one before it is complete.
      keptGranule = pageGranule;
      pageStart = pos;
      int64_t granule = 0;
      for (int i = 7; i >= 0; --i) granule = granule << 8 | static_cast<unsigned char>(data[6 + i]);
      if (granule != -1) pageGranule = granule;
    }
    sf_count_t done = 0;
    while (done < count) {
      const ssize_t n = write(fd, data + done, size_t(count - done), off_t(pos + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        if (appends) {
          const sf_count_t keep = ogg ? pageStart : pos;
          if (::ftruncate(fd, off_t(keep)) == 0) length = keep;
        }
        return 0;
      }
      done += n;
    }
    pos += count;
    length = std::max(length, pos);
    return count;
  }
};

namespace {

// Writer thread: the failure is told, and the audio callback queues no more.
void Raise(QString& error, QString& failure, std::atomic<bool>& accepting,
           std::atomic<bool>& failed, const QString& reason) {
  error = reason;
  failure = reason;
  accepting.store(false, std::memory_order_release);
  failed.store(true, std::memory_order_release);
}

ssize_t SystemWrite(int fd, const void* data, size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}
}  // namespace

QString CheckRecordSettings(const TRecordSettings& s) {
  if (s.Channels < 1 || s.Channels > 2)
    return QStringLiteral("Unsupported number of record channels: %1.").arg(s.Channels);
  if (s.Format == TRecordFormat::OggVorbis) {
    if (s.SampleRate != 44100 || s.Bits != 16)
      return QStringLiteral("Ogg Vorbis is recorded from 44100 Hz, 16-bit input, not %1 Hz, %2-bit.")
          .arg(s.SampleRate).arg(s.Bits);
    return {};
  }
  const int rates[] = {11025, 44100, 48000, 96000};
  if (std::find(std::begin(rates), std::end(rates), s.SampleRate) == std::end(rates))
    return QStringLiteral("Unsupported record sample rate: %1 Hz.").arg(s.SampleRate);
  if (WaveSubtype(s.Bits) == 0)
    return QStringLiteral("Unsupported record bit depth: %1 bits.").arg(s.Bits);
  return {};
}

TRecordWriter::TRecordWriter(double ringSeconds, std::chrono::milliseconds headerInterval)
    : fRingSeconds(ringSeconds), fHeaderInterval(headerInterval) {}

TRecordWriter::~TRecordWriter() {
  QString ignored;
  Finish(ignored);
}

bool TRecordWriter::Open(const QString& path, const TRecordSettings& settings, QString& error) {
  QString ignored;
  Finish(ignored);
  error = CheckRecordSettings(settings);
  if (!error.isEmpty()) return false;

  SF_INFO info{};
  info.samplerate = settings.SampleRate;
  info.channels = settings.Channels;
  info.format = settings.Format == TRecordFormat::OggVorbis
                    ? SF_FORMAT_OGG | SF_FORMAT_VORBIS
                    : SF_FORMAT_RF64 | WaveSubtype(settings.Bits);
  auto file = std::make_unique<TSndFile>();
  const auto refused = [&](int err) {
    error = QStringLiteral("Cannot create record file \"%1\": %2")
                .arg(path, err != 0 ? SystemError(err) : QString::fromLocal8Bit(sf_strerror(nullptr)));
    return false;
  };
  const QByteArray name = QFile::encodeName(path);
  file->fd = ::open(name.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file->fd < 0 && errno == EACCES)
    file->fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file->fd < 0) return refused(errno);
  file->ogg = settings.Format == TRecordFormat::OggVorbis;
  file->write = fWriteFunction ? fWriteFunction : SystemWrite;
  SF_VIRTUAL_IO io{};
  io.get_filelen = &TSndFile::Length;
  io.seek = &TSndFile::Seek;
  io.read = &TSndFile::Read;
  io.write = &TSndFile::Write;
  io.tell = &TSndFile::Tell;
  file->f = sf_open_virtual(&io, SFM_WRITE, &info, file.get());
  if (!file->f || file->error != 0) {
    // A file made here and left unusable (its header did not fit) goes.
    struct stat st {};
    const bool regular = ::fstat(file->fd, &st) == 0 && S_ISREG(st.st_mode);
    const int err = file->error;
    file.reset();
    if (regular) QFile::remove(path);
    return refused(err);
  }
  // A WAV header counts only 4 GiB: longer recordings become RF64, and the
  // rest stay plain WAV files, decided when the file is closed.
  if (settings.Format == TRecordFormat::Wave)
    sf_command(file->f, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  sf_command(file->f, SFC_SET_CLIPPING, nullptr, SF_TRUE);

  fSettings = settings;
  fPath = path;
  fFile = std::move(file);
  const size_t frames = std::max<size_t>(1024, size_t(fRingSeconds * settings.SampleRate));
  fRing = std::make_unique<TSampleRing>(frames * size_t(settings.Channels));
  fShorts.clear();
  fError.clear();
  fFailure.clear();
  fFailed.store(false);
  fFramesAtHeader = 0;
  fHeaderTime = std::chrono::steady_clock::now();
  fFramesWritten.store(0);
  fFramesDropped.store(0);
  fStop = false;
  fAccepting.store(true, std::memory_order_release);
  fThread = std::thread([this] { Run(); });
  return true;
}

bool TRecordWriter::Finish(QString& error) {
  error.clear();
  if (!fFile) return true;
  fAccepting.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(fWakeLock);
    fStop = true;
  }
  fWake.notify_one();
  fThread.join();

  const int closed = sf_close(fFile->f);
  fFile->f = nullptr;
  // A failure in the close itself (an Ogg stream's last pages) has its reason.
  if (fFile->error != 0 && fError.isEmpty()) fError = SystemError(fFile->error);
  if (closed != 0 && fError.isEmpty())
    fError = QString::fromLocal8Bit(sf_error_number(closed));
  if (::close(std::exchange(fFile->fd, -1)) != 0 && fError.isEmpty()) fError = SystemError(errno);
  fFile.reset();
  if (!fError.isEmpty())
    error = QStringLiteral("Cannot write record file \"%1\": %2").arg(fPath, fError);
  fPath.clear();
  return error.isEmpty();
}

int TRecordWriter::Write(const float* samples, int frames) {
  if (frames <= 0 || !fAccepting.load(std::memory_order_acquire)) return 0;
  const size_t channels = size_t(fSettings.Channels);
  const TSampleRing::TSpans spans = fRing->WriteSpans(size_t(frames) * channels);
  const size_t queued = spans.Count() / channels;  // whole frames only
  const float gain = fGain.load(std::memory_order_relaxed);
  size_t n = queued * channels;
  const size_t first = std::min(n, spans.firstCount);
  for (size_t i = 0; i < first; ++i) spans.first[i] = Saturate(samples[i] * gain);
  for (size_t i = first; i < n; ++i) spans.second[i - first] = Saturate(samples[i] * gain);
  fRing->Commit(n);
  if (queued < size_t(frames))
    fFramesDropped.fetch_add(size_t(frames) - queued, std::memory_order_relaxed);
  return int(queued);
}

void TRecordWriter::Run() {
  for (;;) {
    bool stop;
    {
      std::unique_lock<std::mutex> lock(fWakeLock);
      fWake.wait_for(lock, std::chrono::milliseconds(10), [this] { return fStop; });
      stop = fStop;
    }
    // After the stop is seen, one last pass takes what was queued before it.
    Drain();
    if (stop) return;
    if (std::chrono::steady_clock::now() - fHeaderTime >= fHeaderInterval) UpdateHeader();
  }
}

void TRecordWriter::Drain() {
  const size_t channels = size_t(fSettings.Channels);
  const TSampleRing::TSpans spans = fRing->ReadSpans();
  WriteSpan(spans.first, spans.firstCount / channels);
  WriteSpan(spans.second, spans.secondCount / channels);
  fRing->Release(spans.Count());
}

void TRecordWriter::WriteSpan(const float* samples, size_t frames) {
  // After a failed write the rest is dropped: the file keeps what it holds.
  if (frames == 0 || !fError.isEmpty()) return;
  sf_count_t done;
  if (fSettings.Format == TRecordFormat::OggVorbis) {
    // The encoder takes 16-bit input.
    const size_t n = frames * size_t(fSettings.Channels);
    fShorts.resize(n);
    for (size_t i = 0; i < n; ++i) fShorts[i] = short(std::lrint(samples[i] * 32767.0f));
    done = sf_writef_short(fFile->f, fShorts.data(), sf_count_t(frames));
  } else {
    done = sf_writef_float(fFile->f, samples, sf_count_t(frames));
  }
  if (fFile->error != 0) {
    // What the encoder took is not all on disk: the kept pages say how much is.
    if (fFile->ogg)
      fFramesWritten.store(uint64_t(std::max<int64_t>(0, fFile->keptGranule)), std::memory_order_release);
    else if (done > 0)
      fFramesWritten.fetch_add(uint64_t(done), std::memory_order_release);
    Raise(fError, fFailure, fAccepting, fFailed, SystemError(fFile->error));
    return;
  }
  if (done > 0) fFramesWritten.fetch_add(uint64_t(done), std::memory_order_release);
  if (done != sf_count_t(frames)) {
    const char* why = sf_strerror(fFile->f);
    Raise(fError, fFailure, fAccepting, fFailed,
          QString::fromLocal8Bit(why && *why ? why : "write failed"));
  }
}

void TRecordWriter::UpdateHeader() {
  fHeaderTime = std::chrono::steady_clock::now();
  const uint64_t written = fFramesWritten.load(std::memory_order_relaxed);
  if (fSettings.Format != TRecordFormat::Wave || written == fFramesAtHeader || !fError.isEmpty())
    return;
  sf_command(fFile->f, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  fFramesAtHeader = written;
  if (fFile->error != 0) Raise(fError, fFailure, fAccepting, fFailed, SystemError(fFile->error));
}

}  // namespace cantiva
