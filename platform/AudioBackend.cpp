/*
 * Implements TWakeChannel's lock-free handshake between a stream that idles and the threads that
 * wake it, and an in-memory test backend whose playback and capture streams are either pulled by
 * the caller (Render, Capture) or driven by their own thread on a steady-clock grid. Start
 * registers a stream with the backend through Attach or AttachCapture, and Stop unregisters it.
 * The backend's fLock guards those pointers and is held for the whole of a pull or a delivery, so
 * unregistering waits for one in progress. Real-time playback copies what it played into a bounded
 * record under the separate fRecordLock.
 */
#include "platform/AudioBackend.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <thread>

namespace cantiva {

// The eventfd counter starts at zero and is non-blocking, so TakeWake's read returns at once when
// no Wake wrote; if creation fails, fFd is -1 and the state machine still runs, but nothing ever
// becomes readable.
TWakeChannel::TWakeChannel() : fFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TWakeChannel::~TWakeChannel() {
  if (fFd >= 0) close(fFd);
}

void TWakeChannel::Wake() {
  // Counted before the look at the state, both in one total order with
  // EnterIdle's: either this sees Idle, or EnterIdle sees the count moved.
  fWakes.fetch_add(1);
  if (fState.load() != Idle) return;
  int expected = Idle;
  // Only the Wake that wins the Idle-to-Woken exchange writes, so the fd is written at most once
  // for each idle period.
  if (fState.compare_exchange_strong(expected, Woken) && fFd >= 0) eventfd_write(fFd, 1);
}

bool TWakeChannel::EnterIdle(uint64_t mark) {
  // The seam runs before the state changes, so a Wake it sends lands exactly between the last
  // render and the move to Idle.
  if (auto* seam = fSeam.load()) seam(fSeamUser.load());
  int expected = Active;
  // Already Idle or Woken: nothing changes and the stream does not idle again.
  if (!fState.compare_exchange_strong(expected, Idle)) return false;
  // No Wake was counted since the render began, and any later Wake will see Idle and write the fd.
  if (fWakes.load() == mark) return true;
  // A Wake came after the render: it may have found the stream active and
  // done nothing, so the stream stays awake.
  expected = Idle;
  if (fState.compare_exchange_strong(expected, Active)) return false;
  // It found the stream idle already and woke it: that wake is taken here.
  TakeWake();
  return false;
}

// Reading resets the eventfd counter to zero; when nothing was written, the non-blocking read
// fails and count is ignored. Returns true only when the state was Woken, and leaves it Active.
bool TWakeChannel::TakeWake() {
  eventfd_t count;
  if (fFd >= 0) eventfd_read(fFd, &count);
  int expected = Woken;
  return fState.compare_exchange_strong(expected, Active);
}

namespace {

// Example: 1,500,000,000 ns gives tv_sec 1 and tv_nsec 500,000,000.
timespec ToTimespec(TSteadyTime t) {
  // libstdc++'s steady_clock counts CLOCK_MONOTONIC from its zero.
  const int64_t ns = SteadyNs(t);
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  return ts;
}

// clock_nanosleep returns the error number itself; with an absolute deadline, restarting after a
// signal neither shortens the wait nor adds drift.
void SleepUntil(TSteadyTime t) {
  const timespec ts = ToTimespec(t);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace

class TNullAudioStream final : public IAudioStream {
public:
  TNullAudioStream(TNullAudioBackend& backend, IAudioRenderer& renderer, const TAudioFormat& format,
                   bool realTime)
      : fBackend(backend), fRenderer(renderer), fRealTime(realTime) {
    fInfo.sampleRate = format.sampleRate;
    fInfo.framesPerBuffer = format.framesPerBuffer;
    // In real time the latency is one buffer period, e.g. 256 / 48000 ≈ 5.33 ms, matching a buffer
    // due at the DAC one period after its callback; a pulled stream's buffer is due at once.
    fInfo.outputLatency = realTime ? double(format.framesPerBuffer) / format.sampleRate : 0.0;
  }
  ~TNullAudioStream() override { Stop(); }

  // Start does nothing when already started; the stream is registered before its thread runs, so
  // FailPlayback and Render can find it from the start.
  bool Start(QString&) override {
    if (fStarted) return true;
    fStarted = true;
    fBackend.Attach(this);
    if (fRealTime) {
      fQuit = false;
      fBuffer.assign(size_t(fInfo.framesPerBuffer) * kAudioChannels, 0.0f);
      fThread = std::thread([this] { Run(); });
    }
    return true;
  }

  // The thread is joined before Detach, so Played is not called once Stop returns.
  void Stop() override {
    if (!fStarted) return;
    if (fThread.joinable()) {
      fQuit = true;
      fThread.join();
    }
    fBackend.Detach(this);  // waits for a pull in progress
    fStarted = false;
  }

  TAudioStreamInfo Info() const override { return fInfo; }
  bool Failed() const override { return fFailed.load(); }
  QString FailureText() const override {
    std::lock_guard lock(fBackend.fLock);
    return fWhy;
  }
  // With the backend's lock held.
  void Fail(const QString& why) {
    fWhy = why;
    fFailed.store(true);
  }

  bool RealTime() const { return fRealTime; }

  // Called with the backend's lock held.
  void Pull(float* out, int frames) {
    // A failed stream leaves out untouched, so Render returns its zeros.
    if (fFailed.load()) return;
    const TSteadyTime now = std::chrono::steady_clock::now();
    // Both times are now: a pulled buffer's first frame is due at the moment of the pull.
    fRenderer.RenderAudio(out, frames, {now, now});
  }

private:
  void Run() {
    using namespace std::chrono;
    // Example: 256 frames at 48000 Hz is about 5,333,333 ns once converted to the steady clock's
    // ticks.
    const auto period = duration_cast<steady_clock::duration>(
        duration<double>(double(fInfo.framesPerBuffer) / fInfo.sampleRate));
    const TSteadyTime start = steady_clock::now();
    // Deadlines stay on the grid from the start; a late wake-up renders at
    // once, as a device drains its queue, so frames and times stay aligned.
    for (int64_t k = 1; !fQuit; ++k) {
      // Each deadline is computed from start, so rounding in period does not add up over the
      // iterations.
      const TSteadyTime due = start + period * k;
      SleepUntil(due);
      if (fQuit) break;
      if (fFailed.load()) continue;  // a failed device delivers nothing more
      std::fill(fBuffer.begin(), fBuffer.end(), 0.0f);
      // The renderer's return value is not used here; the buffer's DAC time is one period past its
      // nominal callback time. This render does not take fLock.
      fRenderer.RenderAudio(fBuffer.data(), fInfo.framesPerBuffer, {steady_clock::now(), due + period});
      // Played counts the callback and records under fRecordLock only.
      fBackend.Played(fBuffer.data(), fInfo.framesPerBuffer);
    }
  }

  TNullAudioBackend& fBackend;
  IAudioRenderer& fRenderer;
  const bool fRealTime;
  TAudioStreamInfo fInfo;
  bool fStarted = false;
  std::atomic<bool> fFailed{false};
  QString fWhy;  // the backend's lock
  std::atomic<bool> fQuit{false};
  std::thread fThread;
  std::vector<float> fBuffer;
};

// A capture device whose input is the backend's sine, counted in frames from
// the stream's start so the signal runs on without a jump between buffers.
class TNullCaptureStream final : public IAudioStream {
public:
  TNullCaptureStream(TNullAudioBackend& backend, const QString& device, IAudioCapture& sink,
                     const TCaptureFormat& format, bool realTime, double frequency, float peak)
      : fBackend(backend), fDevice(device), fSink(sink), fFormat(format), fRealTime(realTime),
        fFrequency(frequency), fPeak(peak) {
    fInfo.sampleRate = format.sampleRate;
    fInfo.framesPerBuffer = format.framesPerBuffer;
  }
  ~TNullCaptureStream() override { Stop(); }

  bool Start(QString&) override {
    if (fStarted) return true;
    fStarted = true;
    // Sized for one buffer of the format; Deliver grows it when a single block is larger.
    fBuffer.assign(size_t(fFormat.framesPerBuffer) * size_t(fFormat.channels), 0.0f);
    fBackend.AttachCapture(this);
    if (fRealTime) {
      fQuit = false;
      fThread = std::thread([this] { Run(); });
    }
    return true;
  }

  void Stop() override {
    if (!fStarted) return;
    if (fThread.joinable()) {
      fQuit = true;
      fThread.join();
    }
    fBackend.DetachCapture(this);  // waits for a delivery in progress
    fStarted = false;
  }

  TAudioStreamInfo Info() const override { return fInfo; }
  bool Failed() const override { return fFailed.load(); }
  void Fail() { fFailed.store(true); }
  bool RealTime() const { return fRealTime; }
  QString Device() const { return fDevice; }
  TCaptureFormat Format() const { return fFormat; }

  // Whole buffers and a last partial one, or one block; with the backend's
  // lock held.
  void Deliver(int frames, bool oneBlock) {
    if (fFailed.load()) return;
    // Frames lost since the last delivery are reported once, ahead of the next buffer, and then
    // cleared.
    if (fLost > 0) {
      fSink.CaptureLost(fLost);
      fLost = 0;
    }
    // Example: 600 frames with 256-frame buffers go out as 256, 256 and 88; with oneBlock, as one
    // call of 600.
    const int most = oneBlock ? std::max(frames, 1) : fFormat.framesPerBuffer;
    if (fBuffer.size() < size_t(most) * size_t(fFormat.channels))
      fBuffer.resize(size_t(most) * size_t(fFormat.channels));
    while (frames > 0) {
      const int n = std::min(frames, most);
      Fill(n);
      fSink.CaptureAudio(fBuffer.data(), n, fFormat.channels);
      frames -= n;
    }
  }
  // Advancing fFrame makes the next Fill continue the sine where the input would be, not where
  // delivery stopped.
  void Lose(int frames) {
    fFrame += frames;
    fLost += frames;
  }

private:
  void Fill(int frames) {
    // Radians per frame, e.g. 440 Hz at 44100 Hz is about 0.0627; the phase comes from the
    // absolute frame count, so buffers join without a jump.
    const double step = 2.0 * M_PI * fFrequency / fFormat.sampleRate;
    for (int i = 0; i < frames; ++i, ++fFrame) {
      const float v = fPeak * float(std::sin(step * double(fFrame)));
      for (int c = 0; c < fFormat.channels; ++c) fBuffer[size_t(i) * fFormat.channels + c] = v;
    }
  }

  // Delivers one full buffer each period on the same grid as playback, without taking the
  // backend's lock.
  void Run() {
    using namespace std::chrono;
    const auto period = duration_cast<steady_clock::duration>(
        duration<double>(double(fFormat.framesPerBuffer) / fFormat.sampleRate));
    const TSteadyTime start = steady_clock::now();
    for (int64_t k = 1; !fQuit; ++k) {
      SleepUntil(start + period * k);
      if (fQuit) break;
      Fill(fFormat.framesPerBuffer);
      fSink.CaptureAudio(fBuffer.data(), fFormat.framesPerBuffer, fFormat.channels);
    }
  }

  TNullAudioBackend& fBackend;
  const QString fDevice;
  IAudioCapture& fSink;
  const TCaptureFormat fFormat;
  const bool fRealTime;
  const double fFrequency;
  const float fPeak;
  TAudioStreamInfo fInfo;
  bool fStarted = false;
  std::atomic<bool> fFailed{false};
  int64_t fFrame = 0;
  int64_t fLost = 0;  // frames lost since the last delivery
  std::atomic<bool> fQuit{false};
  std::thread fThread;
  std::vector<float> fBuffer;
};

TNullAudioBackend::TNullAudioBackend(QStringList playback, QStringList capture)
    : fPlayback(std::move(playback)), fCapture(std::move(capture)) {}

TNullAudioBackend::~TNullAudioBackend() = default;

// Checks run in order: server down, device missing, then format; only a successful open is
// counted, and the stream keeps the real-time setting current at this moment.
std::unique_ptr<IAudioStream> TNullAudioBackend::OpenPlayback(const QString& device,
                                                              const TAudioFormat& format,
                                                              IAudioRenderer& renderer,
                                                              QString& error) {
  std::lock_guard lock(fLock);
  if (fPlaybackDown) {
    error = fDownText;
    return nullptr;
  }
  if (!fPlayback.contains(device)) {
    error = QStringLiteral("The audio playback device \"%1\" is not present.").arg(device);
    return nullptr;
  }
  if (format.sampleRate <= 0 || format.framesPerBuffer <= 0) {
    error = QStringLiteral("The audio format is not supported.");
    return nullptr;
  }
  ++fPlaybackOpens;
  return std::make_unique<TNullAudioStream>(*this, renderer, format, fRealTime);
}

// The device and format are checked before the lock, which is taken only to read the signal and
// real-time settings.
std::unique_ptr<IAudioStream> TNullAudioBackend::OpenCapture(const QString& device,
                                                             const TCaptureFormat& format,
                                                             IAudioCapture& sink, QString& error) {
  if (!fCapture.contains(device)) {
    error = QStringLiteral("The audio record device \"%1\" is not present.").arg(device);
    return nullptr;
  }
  if (format.sampleRate <= 0 || format.channels <= 0 || format.framesPerBuffer <= 0) {
    error = QStringLiteral("The audio format is not supported.");
    return nullptr;
  }
  std::lock_guard lock(fLock);
  return std::make_unique<TNullCaptureStream>(*this, device, sink, format, fRealTime,
                                              fSignalFrequency, fSignalPeak);
}

QStringList TNullAudioBackend::PlaybackDeviceNames() {
  std::lock_guard lock(fLock);
  return fPlaybackDown ? QStringList() : fPlayback;
}

// Affects whichever playback stream is attached, pulled or real-time.
bool TNullAudioBackend::FailPlayback(const QString& why) {
  std::lock_guard lock(fLock);
  if (!fStream) return false;
  fStream->Fail(why);
  return true;
}

// Going down fails the current stream at once; coming up only restores listing and opening and
// leaves that stream as it is.
void TNullAudioBackend::SetPlaybackDown(bool down, const QString& why) {
  std::lock_guard lock(fLock);
  fPlaybackDown = down;
  fDownText = why;
  if (down && fStream) fStream->Fail(why);
}

void TNullAudioBackend::SetCaptureSignal(double frequency, float peak) {
  std::lock_guard lock(fLock);
  fSignalFrequency = frequency;
  fSignalPeak = peak;
}

// With a pulled stream present, a frame count of zero or less is still reported as true but
// delivers nothing.
bool TNullAudioBackend::Capture(int frames, bool oneBlock) {
  std::lock_guard lock(fLock);
  if (!fCaptureStream || fCaptureStream->RealTime()) return false;
  if (frames > 0) fCaptureStream->Deliver(frames, oneBlock);
  return true;
}

bool TNullAudioBackend::LoseCapture(int frames) {
  std::lock_guard lock(fLock);
  if (!fCaptureStream || fCaptureStream->RealTime()) return false;
  if (frames > 0) fCaptureStream->Lose(frames);
  return true;
}

bool TNullAudioBackend::FailCapture() {
  std::lock_guard lock(fLock);
  if (!fCaptureStream || fCaptureStream->RealTime()) return false;
  fCaptureStream->Fail();
  return true;
}

QString TNullAudioBackend::CaptureDevice() const {
  std::lock_guard lock(fLock);
  return fCaptureStream ? fCaptureStream->Device() : QString();
}

TCaptureFormat TNullAudioBackend::CaptureFormat() const {
  std::lock_guard lock(fLock);
  return fCaptureStream ? fCaptureStream->Format() : TCaptureFormat{};
}

void TNullAudioBackend::AttachCapture(TNullCaptureStream* stream) {
  std::lock_guard lock(fLock);
  fCaptureStream = stream;
}

void TNullAudioBackend::DetachCapture(TNullCaptureStream* stream) {
  std::lock_guard lock(fLock);
  if (fCaptureStream == stream) fCaptureStream = nullptr;
}

void TNullAudioBackend::SetRealTime(bool on) {
  std::lock_guard lock(fLock);
  fRealTime = on;
}

// Reserves the whole record up front, frames times kAudioChannels samples.
void TNullAudioBackend::SetRecordFrames(size_t frames) {
  std::lock_guard lock(fRecordLock);
  fRecordFrames = frames;
  fRecorded.reserve(frames * kAudioChannels);
}

// A non-positive count gives an empty vector; with no pulled stream the zeros come back as
// silence.
std::vector<float> TNullAudioBackend::Render(int frames) {
  std::vector<float> out(size_t(std::max(frames, 0)) * kAudioChannels, 0.0f);
  std::lock_guard lock(fLock);
  if (fStream && !fStream->RealTime() && frames > 0) fStream->Pull(out.data(), frames);
  return out;
}

// The swap hands the record over and empties it, and the reserve restores its capacity for the
// next recording.
std::vector<float> TNullAudioBackend::TakeRecorded() {
  std::lock_guard lock(fRecordLock);
  std::vector<float> out;
  out.swap(fRecorded);
  fRecorded.reserve(fRecordFrames * kAudioChannels);
  return out;
}

int64_t TNullAudioBackend::Callbacks() const {
  std::lock_guard lock(fRecordLock);
  return fCallbacks;
}

void TNullAudioBackend::Played(const float* samples, int frames) {
  std::lock_guard lock(fRecordLock);
  ++fCallbacks;
  // The min keeps the subtraction from wrapping when more is held than the current limit. Example:
  // a limit of 1000 frames is 2000 samples; with 1900 held and a 256-frame buffer, room is 100 and
  // 100 samples are kept.
  const size_t room = fRecordFrames * kAudioChannels - std::min(fRecorded.size(), fRecordFrames * kAudioChannels);
  const size_t n = std::min(room, size_t(frames) * kAudioChannels);
  fRecorded.insert(fRecorded.end(), samples, samples + n);
}

void TNullAudioBackend::Attach(TNullAudioStream* stream) {
  std::lock_guard lock(fLock);
  fStream = stream;
}

// Only the stream still registered is cleared, so stopping an older stream does not unregister a
// newer one.
void TNullAudioBackend::Detach(TNullAudioStream* stream) {
  std::lock_guard lock(fLock);
  if (fStream == stream) fStream = nullptr;
}

}  // namespace cantiva
