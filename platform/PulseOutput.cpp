#include "platform/PulseOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <utility>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/DacClock.h"
#include "platform/RealTime.h"

namespace cantiva {

namespace {

// What the server queues of the stream. A key pressed waits for it, so it
// stays well under 30 ms.
constexpr double kTargetLatency = 0.020;
// The server asks for sound this many frames at a time, and its sink takes
// no more than that ahead (early requests). Nearly the whole buffer then
// waits in the server's queue, where it covers the server's own replies:
// they come from its main thread, at normal priority, and under load they
// were 14 ms late when the sink held a quarter of the buffer. 4 ms at
// 48 kHz, a whole number of milliseconds: a sink counting in microseconds
// kept its pace then, where 64-frame requests ran it 1000 ppm fast.
constexpr int kRequestFrames = 192;
// How long Open waits for the server's answers. A stopped server must not
// hold the window longer than this.
constexpr auto kAnswerLimit = std::chrono::milliseconds(1500);
// Beyond the stream's own buffer, a figure for the way to the speaker is not
// believed: a note stamped by it would wait for nothing.
constexpr double kFigureMargin = 0.010;
// After this long of silence the stream idles: the server asks for sound in
// long buffers, seldom, so a program at rest costs next to nothing. Sound
// that comes then is written over the queued silence from the point the
// server plays next, at the short latency again. The stream itself never
// stops: a sink left without its low-latency stream can sleep for seconds.
constexpr double kIdleAfter = 10.0;
constexpr double kIdleLatency = 0.500;
// Every buffer given to the renderer is a multiple of this many frames.
constexpr int kWholeFrames = 64;

QString PulseText(pa_context* context) {
  return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN));
}

class TPulseStream final : public IAudioStream {
public:
  TPulseStream(IAudioRenderer& renderer, const TAudioFormat& format) : fRenderer(renderer) {
    fInfo.sampleRate = format.sampleRate;
    fInfo.framesPerBuffer = format.framesPerBuffer;
  }

  ~TPulseStream() override {
    if (!fLoop) return;
    pa_threaded_mainloop_lock(fLoop);
    fRunning.store(false);
    if (fWakeEvent) pa_threaded_mainloop_get_api(fLoop)->io_free(fWakeEvent);
    fWakeEvent = nullptr;
    // Nothing here waits for the server: a stopped one must not hold the exit.
    if (fStream) {
      pa_stream_set_write_callback(fStream, nullptr, nullptr);
      pa_stream_set_underflow_callback(fStream, nullptr, nullptr);
      pa_stream_set_state_callback(fStream, nullptr, nullptr);
      pa_stream_disconnect(fStream);
      pa_stream_unref(fStream);
      fStream = nullptr;
    }
    if (fContext) {
      pa_context_set_state_callback(fContext, nullptr, nullptr);
      pa_context_disconnect(fContext);
      pa_context_unref(fContext);
    }
    pa_threaded_mainloop_unlock(fLoop);
    pa_threaded_mainloop_stop(fLoop);
    pa_threaded_mainloop_free(fLoop);
    fRealTime.Join();
  }

  // false with a text; noServer when no server answered at all.
  bool Open(QString& error, bool& noServer) {
    noServer = false;
    fLoop = pa_threaded_mainloop_new();
    if (!fLoop) {
      error = QStringLiteral("The sound server's client could not be started.");
      return false;
    }
    fContext = pa_context_new(pa_threaded_mainloop_get_api(fLoop), "Cantiva");
    if (!fContext) {
      error = QStringLiteral("The sound server's client could not be started.");
      return false;
    }
    if (pa_threaded_mainloop_start(fLoop) < 0) {
      error = QStringLiteral("The sound server's client could not be started.");
      return false;
    }
    pa_threaded_mainloop_lock(fLoop);
    pa_context_set_state_callback(fContext, &ContextState, this);
    if (pa_context_connect(fContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      error = PulseText(fContext);
      noServer = true;
      pa_threaded_mainloop_unlock(fLoop);
      return false;
    }
    const bool connected = WaitFor([this] {
      const pa_context_state_t s = pa_context_get_state(fContext);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    }) && pa_context_get_state(fContext) == PA_CONTEXT_READY;
    if (!connected) {
      // Still on its way after the limit: the server took the connection
      // but does not answer; one that refused it says why.
      const bool silent = PA_CONTEXT_IS_GOOD(pa_context_get_state(fContext));
      error = silent ? QStringLiteral("The sound server does not answer.") : PulseText(fContext);
      // A server that is there but silent is said so: ALSA's device would
      // lead to it too, with no limit on the wait.
      noServer = !silent;
      pa_threaded_mainloop_unlock(fLoop);
      return false;
    }
    const bool ok = OpenStream(error);
    pa_threaded_mainloop_unlock(fLoop);
    return ok;
  }

  bool Start(QString& error) override {
    pa_threaded_mainloop_lock(fLoop);
    bool ok = true;
    if (!fRunning.load()) {
      // No write runs while the stream is corked; the next one starts a new
      // timeline on the clock.
      fClock.Reset(fInfo.sampleRate, MaxReachNs(fInfo));
      fRunning.store(true);
      if (pa_operation* op = pa_stream_cork(fStream, 0, nullptr, nullptr)) {
        pa_operation_unref(op);
        // The server asked for its buffer while the stream was stopped, and
        // asks again only for what gets played: the loop's thread fills it.
        pa_mainloop_api_once(pa_threaded_mainloop_get_api(fLoop), &Kick, this);
      } else {
        fRunning.store(false);
        error = PulseText(fContext);
        ok = false;
      }
    }
    pa_threaded_mainloop_unlock(fLoop);
    return ok;
  }

  // Drops what the server holds of the stream; after it no write renders.
  void Stop() override {
    pa_threaded_mainloop_lock(fLoop);
    if (fRunning.exchange(false)) {
      if (pa_operation* op = pa_stream_cork(fStream, 1, nullptr, nullptr)) pa_operation_unref(op);
      if (pa_operation* op = pa_stream_flush(fStream, nullptr, nullptr)) pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(fLoop);
  }

  TAudioStreamInfo Info() const override { return fInfo; }
  int64_t Underruns() const override { return fUnderruns.load(); }
  // The server gone (killed, restarted) or the stream dropped: the context or
  // the stream ends on its own, and no write comes any more. Failed until the
  // stream is closed: a new one takes its place.
  bool Failed() const override { return fFailed.load(); }
  QString FailureText() const override {
    return QString::fromUtf8(pa_strerror(fFailedErrno.load()));
  }

  void SetWakeChannel(TWakeChannel* channel) override {
    pa_threaded_mainloop_lock(fLoop);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(fLoop);
    if (fWakeEvent) api->io_free(fWakeEvent);
    fWakeEvent = nullptr;
    fWake = channel;
    fIdle = false;
    if (fWake) fWake->Reset();
    if (fWake && fWake->Fd() >= 0) fWakeEvent = api->io_new(api, fWake->Fd(), PA_IO_EVENT_INPUT, &Woken, this);
    pa_threaded_mainloop_unlock(fLoop);
  }

private:
  // With the loop's lock held: lets the loop run until ready() or the limit.
  template <typename F>
  bool WaitFor(F ready) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    while (!ready()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pa_threaded_mainloop_unlock(fLoop);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      pa_threaded_mainloop_lock(fLoop);
    }
    return true;
  }

  bool OpenStream(QString& error) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = uint32_t(fInfo.sampleRate);
    spec.channels = kAudioChannels;
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    fStream = pa_stream_new(fContext, "Cantiva", &spec, &map);
    if (!fStream) {
      error = PulseText(fContext);
      return false;
    }
    pa_stream_set_state_callback(fStream, &StreamState, this);
    pa_stream_set_write_callback(fStream, &Write, this);
    pa_stream_set_underflow_callback(fStream, &Underflow, this);
    fSpec = spec;
    const pa_buffer_attr attr = Attr(false);
    const auto flags = pa_stream_flags_t(PA_STREAM_EARLY_REQUESTS | PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(fStream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
      error = PulseText(fContext);
      return false;
    }
    const bool ready = WaitFor([this] {
      const pa_stream_state_t s = pa_stream_get_state(fStream);
      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (!ready || pa_stream_get_state(fStream) != PA_STREAM_READY) {
      error = ready ? PulseText(fContext) : QStringLiteral("The sound server does not answer.");
      return false;
    }
    if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(fStream)) {
      fInfo.outputLatency = double(pa_bytes_to_usec(got->tlength, &spec)) * 1e-6;
      fBoundNs = int64_t((fInfo.outputLatency + kFigureMargin) * 1e9);
    }
    fFrameBytes = pa_frame_size(&spec);
    fRealTime.Raise(fLoopThread, kAudioThreadPriority);
    return true;
  }

  // Ready comes on the loop's own thread, the one that renders, whose id
  // the real-time request takes.
  static void StreamState(pa_stream* s, void* user) {
    auto* self = static_cast<TPulseStream*>(user);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY && self->fLoopThread.load() == 0) self->fLoopThread.store(CurrentThreadId());
    if (!PA_STREAM_IS_GOOD(state)) self->Fail();
  }

  static void ContextState(pa_context* c, void* user) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) static_cast<TPulseStream*>(user)->Fail();
  }

  // The loop's thread, its lock held.
  void Fail() {
    if (fFailed.load()) return;
    const int code = fContext ? pa_context_errno(fContext) : PA_ERR_UNKNOWN;
    fFailedErrno.store(code != PA_OK ? code : PA_ERR_CONNECTIONTERMINATED);
    fFailed.store(true);
  }

  static void Underflow(pa_stream*, void* user) { static_cast<TPulseStream*>(user)->fUnderruns.fetch_add(1); }

  // The buffer the stream asks of the server: short, or long while it idles.
  pa_buffer_attr Attr(bool idle) const {
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t((idle ? kIdleLatency : kTargetLatency) * 1e6), &fSpec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = idle ? attr.tlength / 2 : uint32_t(kRequestFrames * pa_frame_size(&fSpec));
    attr.fragsize = uint32_t(-1);
    return attr;
  }

  void SetIdle(bool idle) {
    const pa_buffer_attr attr = Attr(idle);
    if (pa_operation* op = pa_stream_set_buffer_attr(fStream, &attr, nullptr, nullptr)) pa_operation_unref(op);
    fIdle = idle;
  }

  // The loop's thread: a Wake came while the stream idled. What the server
  // holds is silence: the next short buffer replaces it from where the
  // server plays next, on a new timeline.
  static void Woken(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* user) {
    auto* self = static_cast<TPulseStream*>(user);
    if (!self->fWake || !self->fWake->TakeWake() || !self->fStream || !self->fRunning.load()) return;
    if (!self->fIdle) return;
    self->SetIdle(false);
    self->fSilentFrames = 0;
    self->fClock.Reset(self->fInfo.sampleRate, MaxReachNs(self->fInfo));
    self->fOverwrite = true;
    Write(self->fStream, pa_usec_to_bytes(pa_usec_t(kTargetLatency * 1e6), &self->fSpec), self);
  }

  static void Kick(pa_mainloop_api*, void* user) {
    auto* self = static_cast<TPulseStream*>(user);
    if (!self->fStream || !self->fRunning.load()) return;  // closed meanwhile
    if (const size_t bytes = pa_stream_writable_size(self->fStream); bytes != size_t(-1))
      Write(self->fStream, bytes, self);
  }

  // On the loop's thread, with its lock held: the server asks for bytes.
  static void Write(pa_stream* s, size_t bytes, void* user) {
    auto* self = static_cast<TPulseStream*>(user);
    if (!self->fRunning.load()) return;
    const size_t frameBytes = self->fFrameBytes;
    while (bytes >= frameBytes) {
      void* data = nullptr;
      size_t n = bytes;
      if (pa_stream_begin_write(s, &data, &n) < 0 || !data || n < frameBytes) break;
      n = std::min(n, bytes);
      // Whole blocks of the synth's 64 frames, so that its blocks begin on
      // the buffers' starts; the server asks again for the rest.
      const int frames = int(n / frameBytes) / kWholeFrames * kWholeFrames;
      if (frames == 0) {
        pa_stream_cancel_write(s);
        break;
      }
      n = size_t(frames) * frameBytes;
      const TSteadyTime now = std::chrono::steady_clock::now();
      const int64_t nowNs = SteadyNs(now);
      if (self->fWake) self->fWakeMark = self->fWake->Mark();
      int64_t leadNs = int64_t(self->fInfo.outputLatency * 1e9);
      pa_usec_t latency = 0;
      int negative = 0;
      const bool overwrite = std::exchange(self->fOverwrite, false);
      if (overwrite) {
        // Written where the server plays next: only the sink's own way is ahead.
        const pa_timing_info* timing = pa_stream_get_timing_info(s);
        leadNs = timing ? std::min<int64_t>(int64_t(timing->sink_usec) * 1000, self->fBoundNs) : 0;
      } else if (pa_stream_get_latency(s, &latency, &negative) == 0) {
        leadNs = negative ? 0 : std::min<int64_t>(int64_t(latency) * 1000, self->fBoundNs);
      }
      const int64_t dacNs = self->fClock.Map(nowNs, nowNs + leadNs, frames);
      auto* out = static_cast<float*>(data);
      std::fill(out, out + size_t(frames) * kAudioChannels, 0.0f);
      const bool awake = self->fRenderer.RenderAudio(
          out, frames, {now, now + std::chrono::nanoseconds(dacNs - nowNs), self->fClock.Reach()});
      self->fSilentFrames = awake ? 0 : self->fSilentFrames + frames;
      if (pa_stream_write(s, data, n, nullptr, 0, overwrite ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE) < 0) break;
      bytes -= n;
    }
    if (!self->fIdle && self->fWake && self->fSilentFrames >= int64_t(kIdleAfter * self->fInfo.sampleRate) &&
        self->fWake->EnterIdle(self->fWakeMark))
      self->SetIdle(true);
  }

  IAudioRenderer& fRenderer;
  TAudioStreamInfo fInfo;
  pa_threaded_mainloop* fLoop = nullptr;
  pa_context* fContext = nullptr;
  pa_stream* fStream = nullptr;
  size_t fFrameBytes = sizeof(float) * kAudioChannels;
  int64_t fBoundNs = int64_t((kTargetLatency + kFigureMargin) * 1e9);
  std::atomic<bool> fRunning{false};
  std::atomic<int64_t> fUnderruns{0};
  std::atomic<bool> fFailed{false};
  std::atomic<int> fFailedErrno{PA_OK};
  TDacClock fClock;  // the loop's thread while running
  std::atomic<pid_t> fLoopThread{0};
  TRealTimeRequest fRealTime;
  pa_sample_spec fSpec{};
  TWakeChannel* fWake = nullptr;  // the loop's lock
  pa_io_event* fWakeEvent = nullptr;
  // The loop's thread.
  bool fIdle = false;
  bool fOverwrite = false;  // the next write replaces what the server holds
  uint64_t fWakeMark = 0;  // the wake count the last render answered
  int64_t fSilentFrames = 0;  // rendered in a row with nothing to keep the output awake
};

}  // namespace

bool PlaysThroughSoundServer(const QString& device) {
  return device == QLatin1String("default") || device == QLatin1String("pulse") ||
         device == QLatin1String("pipewire");
}

std::unique_ptr<IAudioStream> OpenSoundServerPlayback(const TAudioFormat& format, IAudioRenderer& renderer,
                                                      QString& error, bool& noServer) {
  auto stream = std::make_unique<TPulseStream>(renderer, format);
  if (!stream->Open(error, noServer)) return nullptr;
  return stream;
}

}  // namespace cantiva
