#include "audio/RecordWriter.h"

#include <QFile>
#include <sndfile.h>

#include <algorithm>
#include <cmath>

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

}  // namespace

struct TRecordWriter::TSndFile {
  SNDFILE* f = nullptr;
  ~TSndFile() {
    if (f) sf_close(f);
  }
};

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
  file->f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  if (!file->f) {
    error = QStringLiteral("Cannot create record file \"%1\": %2")
                .arg(path, QString::fromLocal8Bit(sf_strerror(nullptr)));
    return false;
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
  if (closed != 0 && fError.isEmpty())
    fError = QString::fromLocal8Bit(sf_error_number(closed));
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
  if (done > 0) fFramesWritten.fetch_add(uint64_t(done), std::memory_order_release);
  if (done != sf_count_t(frames)) {
    const char* why = sf_strerror(fFile->f);
    fError = QString::fromLocal8Bit(why && *why ? why : "write failed");
  }
}

void TRecordWriter::UpdateHeader() {
  fHeaderTime = std::chrono::steady_clock::now();
  const uint64_t written = fFramesWritten.load(std::memory_order_relaxed);
  if (fSettings.Format != TRecordFormat::Wave || written == fFramesAtHeader || !fError.isEmpty())
    return;
  sf_command(fFile->f, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  fFramesAtHeader = written;
}

}  // namespace cantiva
