#include "audio/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace cantiva {

namespace {
// Below this a buffer counts as silence (-120 dBFS): the synth's reverb keeps
// a tiny offset against denormals that would otherwise never end.
constexpr float kSilenceFloor = 1e-6f;

int64_t NowNs() { return SteadyNs(std::chrono::steady_clock::now()); }
}  // namespace

TAudioEngine::TAudioEngine(IAudioBackend& backend, TAudioFormat format)
    : fBackend(backend), fFormat(format), fOwned(std::make_unique<TSourceList>()), fSources(fOwned.get()) {
  fInfo.sampleRate = format.sampleRate;
  fInfo.framesPerBuffer = format.framesPerBuffer;
}

TAudioEngine::~TAudioEngine() {
  if (fWatchThread.joinable()) {
    {
      std::lock_guard lock(fWatchLock);
      fWatchQuit = true;
    }
    fWatchWake.notify_one();
    fWatchThread.join();
  }
  if (fRestThread.joinable()) {
    {
      std::lock_guard lock(fRestLock);
      fQuit = true;
    }
    fRestWake.notify_one();
    fRestThread.join();
  }
  Close();
}

bool TAudioEngine::Open(const QString& device, QString& error) {
  StartWatch();
  std::lock_guard lock(fStreamLock);
  const bool wasDown = fReconnecting.load();
  CloseStream();
  if (device != fWanted) fLossTold = false;
  fWanted = device;
  ++fChoice;
  // Until it opens, the watch tries it again.
  fReconnecting.store(true);
  NotifyWatch();
  std::unique_ptr<IAudioStream> stream = fBackend.OpenPlayback(device, fFormat, *this, error);
  if (!stream) return false;
  return StartOpened(std::move(stream), device, wasDown, error);
}

// With fStreamLock held: no callback runs yet, so the sources may prepare
// for the new stream; drop, when the output was away, lets nothing sent
// meanwhile sound.
bool TAudioEngine::StartOpened(std::unique_ptr<IAudioStream> stream, const QString& device, bool drop,
                               QString& error) {
  fInfo = stream->Info();
  fGuard.SetSampleRate(fInfo.sampleRate);
  fGuard.Reset();
  for (IAudioSource* s : fOwned->beforeTap) s->Prepare(fInfo);
  for (IAudioSource* s : fOwned->afterTap) s->Prepare(fInfo);
  if (drop) DropWaiting();
  fAwakeUntilNs.store(NowNs() + fRestAfterNs.load());
  fResting.store(false);
  fStopped.store(false);
  stream->SetWakeChannel(&fWakes);
  if (!stream->Start(error)) return false;
  fStream = std::move(stream);
  fDevice = device;
  fStartedNs = NowNs();
  fOpen.store(true);
  fReconnecting.store(false);
  NotifyRest();  // the rest thread times the new stream's silence
  return true;
}

void TAudioEngine::Close() {
  std::lock_guard lock(fStreamLock);
  CloseStream();
  fWanted.clear();
  ++fChoice;
  fReconnecting.store(false);
}

void TAudioEngine::SetOnLost(std::function<void(const QString&)> onLost) {
  std::lock_guard lock(fLostLock);
  fOnLost = std::move(onLost);
}

void TAudioEngine::SetRetryPeriod(std::chrono::milliseconds period) {
  fRetryNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(period).count());
  NotifyWatch();
}

void TAudioEngine::StartWatch() {
  if (!fWatchThread.joinable()) fWatchThread = std::thread([this] { WatchLoop(); });
}

void TAudioEngine::NotifyWatch() {
  {
    std::lock_guard lock(fWatchLock);
    fWatchPoke = true;
  }
  fWatchWake.notify_one();
}

// Looks at the open stream every kWatchPeriod, and tries a lost device again
// every retry period; sleeps while there is neither. A poke (Open, Close, a
// new pace) starts the wait afresh.
void TAudioEngine::WatchLoop() {
  std::unique_lock lock(fWatchLock);
  const auto poked = [this] { return fWatchQuit || fWatchPoke; };
  while (!fWatchQuit) {
    fWatchPoke = false;
    const bool down = fReconnecting.load();
    if (!down && !fOpen.load()) {
      fWatchWake.wait(lock, poked);
      continue;
    }
    const auto period = down ? std::chrono::nanoseconds(fRetryNs.load()) : std::chrono::nanoseconds(kWatchPeriod);
    if (fWatchWake.wait_for(lock, period, poked)) continue;
    lock.unlock();
    WatchOnce();
    lock.lock();
  }
}

bool TAudioEngine::RetriesLost(const QString& device) const {
  std::lock_guard lock(fStreamLock);
  return fReconnecting.load() && fLossTold && fWanted == device;
}

void TAudioEngine::WatchOnce() {
  QString lost;
  bool tell = false;
  {
    std::lock_guard lock(fStreamLock);
    if (fStream) {
      if (!fStream->Failed()) return;
      lost = fStream->FailureText();
      if (lost.isEmpty()) lost = QStringLiteral("The audio device stopped.");
      fStream->Stop();
      fClosedUnderruns += fStream->Underruns();
      fStream.reset();
      fResting.store(false);
      fStopped.store(false);
      fOpen.store(false);
      fReconnecting.store(true);
      DropWaiting();
      tell = !fLossTold || NowNs() - fStartedNs >= fSteadyNs.load();
      fLossTold = true;
    } else if (!fReconnecting.load()) {
      return;
    }
  }
  if (tell) {
    std::lock_guard lock(fLostLock);
    if (fOnLost) fOnLost(lost);
  }
  // At once after a loss: a client the server dropped finds it still there.
  Reopen();
}

bool TAudioEngine::Reopen() {
  QString device;
  uint64_t choice;
  {
    std::lock_guard lock(fStreamLock);
    if (fStream || !fReconnecting.load()) return true;
    DropWaiting();  // no queue fills while the output is away
    device = fWanted;
    choice = fChoice;
  }
  {
    // An engine that goes does not wait for one more open.
    std::lock_guard lock(fWatchLock);
    if (fWatchQuit) return false;
  }
  // Without the lock: a server that does not answer holds this thread only.
  QString error;
  std::unique_ptr<IAudioStream> stream = fBackend.OpenPlayback(device, fFormat, *this, error);
  if (!stream) return false;
  std::lock_guard lock(fStreamLock);
  if (fChoice != choice || fStream) return false;  // chosen again meanwhile
  return StartOpened(std::move(stream), device, true, error);
}

void TAudioEngine::DropWaiting() {
  for (IAudioSource* s : fOwned->beforeTap) s->DropWaiting();
  for (IAudioSource* s : fOwned->afterTap) s->DropWaiting();
}

void TAudioEngine::CloseStream() {
  if (!fStream) return;
  fStream->Stop();
  fClosedUnderruns += fStream->Underruns();
  fStream.reset();
  fDevice.clear();
  fResting.store(false);
  fStopped.store(false);
  fOpen.store(false);
}

int64_t TAudioEngine::Underruns() {
  std::lock_guard lock(fStreamLock);
  return fClosedUnderruns + (fStream ? fStream->Underruns() : 0);
}

void TAudioEngine::SetRest(std::chrono::milliseconds after) {
  fRestAfterNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(after).count());
  fAwakeUntilNs.store(NowNs() + fRestAfterNs.load());
  if (after.count() > 0 && !fRestThread.joinable()) fRestThread = std::thread([this] { RestLoop(); });
  NotifyRest();
}

void TAudioEngine::NotifyRest(bool resume) {
  {
    // Under the lock, so that the rest thread cannot miss it between its
    // look at the state and its wait.
    std::lock_guard lock(fRestLock);
    fResume = fResume || resume;
  }
  fRestWake.notify_one();
}

bool TAudioEngine::Wake() {
  fWakes.Wake();
  // Paired with Rest: either the rest thread sees this time and stays, or
  // this sees it resting and asks for the start.
  fAwakeUntilNs.store(NowNs() + fRestAfterNs.load());
  if (!fResting.load()) return false;
  NotifyRest(true);
  return true;
}

void TAudioEngine::WakeAndSettle() {
  for (const auto* stage : {&fOwned->beforeTap, &fOwned->afterTap})
    for (IAudioSource* source : *stage) source->SequenceStarts();
  const uint64_t from = fCallbacks.load();
  if (!Wake()) return;
  // Two counts a callback: one as it begins, one as it ends.
  const uint64_t until = from + 2 * uint64_t(kSettleCallbacks);
  const auto deadline = std::chrono::steady_clock::now() + kSettleLimit;
  while (fCallbacks.load() < until && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TAudioEngine::RestLoop() {
  std::unique_lock lock(fRestLock);
  while (!fQuit) {
    if (fResume) {
      fResume = false;
      lock.unlock();
      Resume();
      lock.lock();
      continue;
    }
    const int64_t after = fRestAfterNs.load();
    if (fResting.load() || after <= 0 || !fOpen.load()) {
      fRestWake.wait(lock);
      continue;
    }
    const int64_t left = fAwakeUntilNs.load() - NowNs();
    if (left > 0) {
      fRestWake.wait_for(lock, std::chrono::nanoseconds(left));
      continue;
    }
    lock.unlock();
    Rest();
    lock.lock();
  }
}

void TAudioEngine::Rest() {
  std::lock_guard lock(fStreamLock);
  if (!fStream) return;
  fResting.store(true);
  if (fAwakeUntilNs.load() > NowNs()) {  // a Wake came meanwhile
    fResting.store(false);
    return;
  }
  fStream->Stop();
  fStopped.store(true);
}

void TAudioEngine::Resume() {
  std::lock_guard lock(fStreamLock);
  fAwakeUntilNs.store(NowNs() + fRestAfterNs.load());
  if (!fResting.load()) return;
  QString error;
  if (fStream && !fStream->Start(error)) {
    // It stays resting, so the next Wake tries again; said once.
    if (!fStartFailed)
      std::fprintf(stderr, "cantiva: the audio output could not be started again: %s\n", qPrintable(error));
    fStartFailed = true;
    return;
  }
  fStartFailed = false;
  fStopped.store(false);
  fResting.store(false);
}

void TAudioEngine::AddSource(IAudioSource& source, TAudioStage stage) {
  std::lock_guard lock(fStreamLock);
  RemoveSourceLocked(source);
  source.Prepare(fInfo);
  auto next = std::make_unique<TSourceList>(*fOwned);
  (stage == TAudioStage::BeforePlayTap ? next->beforeTap : next->afterTap).push_back(&source);
  Publish(std::move(next));
}

void TAudioEngine::RemoveSource(IAudioSource& source) {
  std::lock_guard lock(fStreamLock);
  RemoveSourceLocked(source);
}

void TAudioEngine::RemoveSourceLocked(IAudioSource& source) {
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

bool TAudioEngine::RenderAudio(float* out, int frames, const TAudioBufferTime& time) {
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
  fGuard.Process(out, frames);
  const size_t samples = size_t(frames) * kAudioChannels;
  const bool sound = std::any_of(out, out + samples, [](float v) { return std::fabs(v) > kSilenceFloor; });
  const auto busy = [](const std::vector<IAudioSource*>& v) {
    return std::ranges::any_of(v, [](const IAudioSource* s) { return s->Busy(); });
  };
  const bool awake = sound || busy(list.beforeTap) || busy(list.afterTap);
  if (awake) fAwakeUntilNs.store(SteadyNs(time.current) + fRestAfterNs.load());
  fCallbacks.fetch_add(1);
  return awake;
}

void TAudioEngine::RenderChunk(const TSourceList& list, float* out, int frames, const TAudioBufferTime& time) {
  for (IAudioSource* s : list.beforeTap) s->Render(out, frames, time);
  // The play meter taps the backing-file sum here.
  for (IAudioSource* s : list.afterTap) s->Render(out, frames, time);
}

}  // namespace cantiva
