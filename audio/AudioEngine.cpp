#include "audio/AudioEngine.h"

#include <algorithm>

namespace cantiva {

TAudioEngine::TAudioEngine(IAudioBackend& backend, TAudioFormat format)
    : fBackend(backend), fFormat(format) {
  fInfo.sampleRate = format.sampleRate;
  fInfo.framesPerBuffer = format.framesPerBuffer;
}

TAudioEngine::~TAudioEngine() { Close(); }

bool TAudioEngine::Open(const QString& device, QString& error) {
  Close();
  std::unique_ptr<IAudioStream> stream = fBackend.OpenPlayback(device, fFormat, *this, error);
  if (!stream) return false;
  {
    // No callback runs yet: the sources may prepare for the new stream.
    std::lock_guard lock(fSourcesLock);
    fInfo = stream->Info();
    for (IAudioSource* s : fBeforeTap) s->Prepare(fInfo);
    for (IAudioSource* s : fAfterTap) s->Prepare(fInfo);
  }
  if (!stream->Start(error)) return false;
  fStream = std::move(stream);
  fDevice = device;
  return true;
}

void TAudioEngine::Close() {
  if (!fStream) return;
  fStream->Stop();
  fStream.reset();
  fDevice.clear();
}

void TAudioEngine::AddSource(IAudioSource& source, TAudioStage stage) {
  RemoveSource(source);
  source.Prepare(fInfo);
  std::lock_guard lock(fSourcesLock);
  (stage == TAudioStage::BeforePlayTap ? fBeforeTap : fAfterTap).push_back(&source);
}

void TAudioEngine::RemoveSource(IAudioSource& source) {
  std::lock_guard lock(fSourcesLock);
  std::erase(fBeforeTap, &source);
  std::erase(fAfterTap, &source);
}

void TAudioEngine::RenderAudio(float* out, int frames, const TAudioBufferTime& time) {
  std::fill(out, out + size_t(frames) * kAudioChannels, 0.0f);
  // The controlling thread holds the lock only to change the list; the
  // buffer it meets stays silent rather than the audio thread waiting.
  std::unique_lock lock(fSourcesLock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const int chunk = std::max(1, fInfo.framesPerBuffer);
  for (int done = 0; done < frames; done += chunk) {
    const int n = std::min(chunk, frames - done);
    const auto offset = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(done) / fInfo.sampleRate));
    RenderChunk(out + size_t(done) * kAudioChannels, n, {time.current, time.dac + offset});
  }
}

void TAudioEngine::RenderChunk(float* out, int frames, const TAudioBufferTime& time) {
  for (IAudioSource* s : fBeforeTap) s->Render(out, frames, time);
  // The play meter taps the backing-file sum here.
  for (IAudioSource* s : fAfterTap) s->Render(out, frames, time);
}

}  // namespace cantiva
