#include "audio/AudioEngine.h"

#include <algorithm>
#include <thread>

namespace cantiva {

namespace {
// Past a buffer's DAC time, for a server's own latency beyond the device's figure.
constexpr int64_t kSoundMarginNs = 50'000'000;
}  // namespace

TAudioEngine::TAudioEngine(IAudioBackend& backend, TAudioFormat format)
    : fBackend(backend), fFormat(format), fOwned(std::make_unique<TSourceList>()), fSources(fOwned.get()) {
  fInfo.sampleRate = format.sampleRate;
  fInfo.framesPerBuffer = format.framesPerBuffer;
}

TAudioEngine::~TAudioEngine() { Close(); }

bool TAudioEngine::Open(const QString& device, QString& error) {
  Close();
  std::unique_ptr<IAudioStream> stream = fBackend.OpenPlayback(device, fFormat, *this, error);
  if (!stream) return false;
  // No callback runs yet: the sources may prepare for the new stream.
  fInfo = stream->Info();
  for (IAudioSource* s : fOwned->beforeTap) s->Prepare(fInfo);
  for (IAudioSource* s : fOwned->afterTap) s->Prepare(fInfo);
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
  fSoundUntilNs.store(0);
}

bool TAudioEngine::Flush(QString& error) {
  if (!fStream) return true;
  const int64_t now = SteadyNs(std::chrono::steady_clock::now());
  // Silence needs no dropping, and a restart is not free.
  if (fSoundUntilNs.load() <= now) return true;
  fSoundUntilNs.store(0);
  if (fStream->Flush(error)) return true;
  Close();
  return false;
}

void TAudioEngine::AddSource(IAudioSource& source, TAudioStage stage) {
  RemoveSource(source);
  source.Prepare(fInfo);
  auto next = std::make_unique<TSourceList>(*fOwned);
  (stage == TAudioStage::BeforePlayTap ? next->beforeTap : next->afterTap).push_back(&source);
  Publish(std::move(next));
}

void TAudioEngine::RemoveSource(IAudioSource& source) {
  const auto has = [&](const std::vector<IAudioSource*>& v) { return std::ranges::count(v, &source) > 0; };
  if (!has(fOwned->beforeTap) && !has(fOwned->afterTap)) return;
  auto next = std::make_unique<TSourceList>(*fOwned);
  std::erase(next->beforeTap, &source);
  std::erase(next->afterTap, &source);
  Publish(std::move(next));
}

void TAudioEngine::Publish(std::unique_ptr<TSourceList> next) {
  fSources.store(next.get());
  // A callback that began before the swap may still read the old list; one
  // that begins after it reads the new one.
  const uint64_t seen = fCallbacks.load();
  if (seen % 2 == 1) {
    while (fCallbacks.load() == seen) std::this_thread::yield();
  }
  fOwned = std::move(next);  // frees the old list here, off the audio thread
}

void TAudioEngine::RenderAudio(float* out, int frames, const TAudioBufferTime& time) {
  fCallbacks.fetch_add(1);
  const TSourceList& list = *fSources.load();
  std::fill(out, out + size_t(frames) * kAudioChannels, 0.0f);
  const int chunk = std::max(1, fInfo.framesPerBuffer);
  for (int done = 0; done < frames; done += chunk) {
    const int n = std::min(chunk, frames - done);
    const auto offset = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(done) / fInfo.sampleRate));
    RenderChunk(list, out + size_t(done) * kAudioChannels, n, {time.current, time.dac + offset, time.reach});
  }
  const size_t samples = size_t(frames) * kAudioChannels;
  if (std::any_of(out, out + samples, [](float v) { return v != 0.0f; })) {
    const auto end = time.dac + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(double(frames) / fInfo.sampleRate));
    // The null device's pulls carry no DAC time ahead of now; a moment of
    // margin keeps the figure meaningful for them too.
    fSoundUntilNs.store(SteadyNs(end) + kSoundMarginNs);
  }
  fCallbacks.fetch_add(1);
}

void TAudioEngine::RenderChunk(const TSourceList& list, float* out, int frames, const TAudioBufferTime& time) {
  for (IAudioSource* s : list.beforeTap) s->Render(out, frames, time);
  // The play meter taps the backing-file sum here.
  for (IAudioSource* s : list.afterTap) s->Render(out, frames, time);
}

}  // namespace cantiva
