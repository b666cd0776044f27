#include "audio/BackingPlayer.h"

#include <algorithm>

namespace cantiva {

std::optional<TBackingKind> BackingKindFor(const QString& ext) {
  if (ext == QLatin1String(".wav") || ext == QLatin1String(".wave") || ext == QLatin1String(".wma") ||
      ext == QLatin1String(".mp3"))
    return TBackingKind::File;
  if (ext == QLatin1String(".ogg")) return TBackingKind::Ogg;
  return std::nullopt;
}

class TBackingPlayer::TImpl {
public:
  QString fileName;
  bool enabled = false;
  bool paused = false;
  bool playing = false;
  int64_t samplesCount = 0;
  int fileRate = 0;
  int64_t position = 0;
};

TBackingPlayer::TBackingPlayer(TBackingKind kind) : fKind(kind), fImpl(std::make_unique<TImpl>()) {}
TBackingPlayer::~TBackingPlayer() = default;

void TBackingPlayer::SetFileName(const QString& path) { fImpl->fileName = path; }
QString TBackingPlayer::FileName() const { return fImpl->fileName; }
void TBackingPlayer::SetEnabled(bool on) {
  if (!on) Stop();
  fImpl->enabled = on;
}
bool TBackingPlayer::Enabled() const { return fImpl->enabled; }
bool TBackingPlayer::Open(QString& error) {
  error = QStringLiteral("Decoding is not available yet.");
  return false;
}
bool TBackingPlayer::IsOpen() const { return false; }
bool TBackingPlayer::Start(QString& error) {
  error = QStringLiteral("Decoding is not available yet.");
  return false;
}
bool TBackingPlayer::Start() {
  QString error;
  const bool ok = Start(error);
  if (!ok && OnError) OnError(error);
  return ok;
}
void TBackingPlayer::Stop() {
  const bool was = fImpl->playing || fImpl->paused;
  fImpl->playing = fImpl->paused = false;
  if (fKind == TBackingKind::Ogg && was && OnStop) OnStop();
}
void TBackingPlayer::Pause() {
  if (fImpl->playing) fImpl->paused = true;
}
void TBackingPlayer::Resume() { fImpl->paused = false; }
bool TBackingPlayer::Paused() const { return fImpl->paused; }
bool TBackingPlayer::Playing() const { return fImpl->playing; }
void TBackingPlayer::Close() { fImpl->playing = fImpl->paused = false; }
int64_t TBackingPlayer::CurrentSample() const { return fImpl->position; }
void TBackingPlayer::SetCurrentSample(int64_t position) { fImpl->position = std::max<int64_t>(0, position); }
void TBackingPlayer::SetCurrentTime(double seconds) { SetCurrentSample(int64_t(seconds * fImpl->fileRate)); }
int64_t TBackingPlayer::SamplesCount() const { return fImpl->samplesCount; }
int TBackingPlayer::FileRate() const { return fImpl->fileRate; }
void TBackingPlayer::DeliverReports() {}
bool TBackingPlayer::WaitBuffered(int) { return true; }
void TBackingPlayer::Prepare(const TAudioStreamInfo&) {}
bool TBackingPlayer::Render(float* out, int frames) {
  std::fill(out, out + size_t(frames) * kAudioChannels, 0.0f);
  return false;
}

}  // namespace cantiva
