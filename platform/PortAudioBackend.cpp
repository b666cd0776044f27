#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <mutex>

#include "platform/AudioBackend.h"
#include "platform/DacClock.h"
#include "platform/PulseOutput.h"
#include "platform/RealTime.h"

namespace cantiva {

namespace {

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// PortAudio is initialised once for the life of the process.
bool EnsurePortAudio() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    // The ALSA library's own lines (each device probed at start, each
    // underrun) would reach the user's terminal; the program says what matters.
    snd_lib_error_set_handler(&QuietAlsa);
    ok = Pa_Initialize() == paNoError;
  });
  return ok;
}

// PortAudio's calls are made one at a time: the engine starts and stops its
// output on a thread of its own while the UI thread handles the capture
// stream and the device lists. Callbacks never take it.
std::mutex& PaCalls() {
  static std::mutex m;
  return m;
}

// Whether the playback device takes the engine's stream: stereo float.
bool OpensInStereo(PaDeviceIndex device, const PaDeviceInfo& info) {
  if (info.maxOutputChannels < kAudioChannels) return false;
  PaStreamParameters out{};
  out.device = device;
  out.channelCount = kAudioChannels;
  out.sampleFormat = paFloat32;
  out.suggestedLatency = info.defaultLowOutputLatency;
  return Pa_IsFormatSupported(nullptr, &out, TAudioFormat{}.sampleRate) == paFormatIsSupported;
}

// Playback devices are offered only when they open in stereo.
QStringList DeviceNames(bool output) {
  QStringList names;
  if (!EnsurePortAudio()) return names;
  std::lock_guard lock(PaCalls());
  const int n = Pa_GetDeviceCount();
  for (int i = 0; i < n; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info) continue;
    const bool usable = output ? OpensInStereo(i, *info) : info->maxInputChannels > 0;
    if (usable) names << QString::fromUtf8(info->name);
  }
  return names;
}

// The playback device of that name, an ALSA one first when names repeat.
PaDeviceIndex FindPlaybackDevice(const QString& name) {
  const QByteArray utf8 = name.toUtf8();
  const PaHostApiIndex alsa = Pa_HostApiTypeIdToHostApiIndex(paALSA);
  PaDeviceIndex found = paNoDevice;
  const int n = Pa_GetDeviceCount();
  for (int i = 0; i < n; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || info->maxOutputChannels < kAudioChannels || utf8 != info->name) continue;
    if (info->hostApi == alsa) return i;
    if (found == paNoDevice) found = i;
  }
  return found;
}

// The capture device of that name, an ALSA one first when names repeat.
PaDeviceIndex FindCaptureDevice(const QString& name, int channels) {
  const QByteArray utf8 = name.toUtf8();
  const PaHostApiIndex alsa = Pa_HostApiTypeIdToHostApiIndex(paALSA);
  PaDeviceIndex found = paNoDevice;
  const int n = Pa_GetDeviceCount();
  for (int i = 0; i < n; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || info->maxInputChannels < channels || utf8 != info->name) continue;
    if (info->hostApi == alsa) return i;
    if (found == paNoDevice) found = i;
  }
  return found;
}

// The cushion the device keeps ahead of the callback. A key pressed now
// sounds after the wait for the next callback plus this whole buffer, so it
// is kept short, yet a sound server's path needs 20 ms to hold under load
// (10 ms left holes every few seconds). The
// built-in synth places the step's notes by their stamps a fixed time later,
// so the beat does not depend on the buffer either way.
constexpr double kOutputLatency = 0.020;

QString PaText(PaError err) { return QString::fromUtf8(Pa_GetErrorText(err)); }

// Through PulseAudio's ALSA plugin a callback waits for the sound server's
// client thread, which libpulse starts inside this process when the stream
// opens; at normal priority that thread wakes the callback late now and then,
// and the short buffer runs dry. It gets the callback's priority.
void RaiseSoundServerThreads() { MakeThreadsRealTime("threaded-ml", kAudioThreadPriority); }

class TPortAudioStream final : public IAudioStream {
public:
  TPortAudioStream(IAudioRenderer& renderer, const TAudioFormat& format) : fRenderer(renderer) {
    fInfo.sampleRate = format.sampleRate;
    fInfo.framesPerBuffer = format.framesPerBuffer;
  }
  ~TPortAudioStream() override {
    if (!fStream) return;
    Stop();
    std::lock_guard lock(PaCalls());
    Pa_CloseStream(fStream);
  }

  bool Open(PaDeviceIndex device, QString& error) {
    PaStreamParameters out{};
    out.device = device;
    out.channelCount = kAudioChannels;
    out.sampleFormat = paFloat32;
    out.suggestedLatency = std::max(Pa_GetDeviceInfo(device)->defaultLowOutputLatency, kOutputLatency);
    std::lock_guard lock(PaCalls());
    const PaError err = Pa_OpenStream(&fStream, nullptr, &out, fInfo.sampleRate,
                                      fInfo.framesPerBuffer, paNoFlag, &Callback, this);
    if (err != paNoError) {
      fStream = nullptr;
      error = PaText(err);
      return false;
    }
    if (const PaStreamInfo* info = Pa_GetStreamInfo(fStream)) fInfo.outputLatency = info->outputLatency;
    Pa_SetStreamFinishedCallback(fStream, &Finished);
    RaiseSoundServerThreads();
    return true;
  }

  bool Start(QString& error) override {
    std::lock_guard lock(PaCalls());
    if (Pa_IsStreamActive(fStream) == 1) return true;
    // No callback runs now; the next one is on a new thread and a new timeline.
    fClock.Reset(fInfo.sampleRate, MaxReachNs(fInfo));
    fToldThread = false;
    fCallbackThread.store(0);
    fStopping.store(false);
    fFailed.store(false);
    const PaError err = Pa_StartStream(fStream);
    if (err != paNoError) {
      error = PaText(err);
      return false;
    }
    fStarted.store(true);
    fRealTime.Raise(fCallbackThread, kAudioThreadPriority);
    return true;
  }

  // Pa_AbortStream drops what the device holds and returns once the last
  // callback has finished; Pa_StopStream would wait until it had played.
  void Stop() override {
    std::lock_guard lock(PaCalls());
    fStopping.store(true);
    fStarted.store(false);
    if (Pa_IsStreamStopped(fStream) == 0) Pa_AbortStream(fStream);
  }

  TAudioStreamInfo Info() const override { return fInfo; }
  int64_t Underruns() const override { return fUnderruns.load(); }
  // As far as PortAudio tells: its thread ended the stream without a Stop of
  // ours (the device or the sound server failed), or a started stream is no
  // longer active.
  bool Failed() const override {
    if (fFailed.load()) return true;
    if (!fStarted.load()) return false;
    std::lock_guard lock(PaCalls());
    return fStarted.load() && Pa_IsStreamActive(fStream) == 0;
  }
  // PortAudio keeps no reason for a stream its thread ended.
  QString FailureText() const override { return QStringLiteral("The audio device stopped."); }

private:
  static void Finished(void* user) {
    auto* self = static_cast<TPortAudioStream*>(user);
    if (!self->fStopping.load()) self->fFailed.store(true);
  }

  static int Callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags, void* user) {
    auto* self = static_cast<TPortAudioStream*>(user);
    // The callback thread is PortAudio's, new with every start; it tells its
    // id, and another thread asks real-time scheduling for it.
    if (!self->fToldThread) {
      self->fToldThread = true;
      self->fCallbackThread.store(CurrentThreadId());
    }
    if (flags & paOutputUnderflow) self->fUnderruns.fetch_add(1);
    // PortAudio keeps its own clock; only the distance to the DAC is carried
    // over to the steady clock, and the clock smooths it.
    const TSteadyTime now = std::chrono::steady_clock::now();
    double lead = self->fInfo.outputLatency;
    if (timeInfo && timeInfo->outputBufferDacTime > 0 && timeInfo->currentTime > 0)
      lead = timeInfo->outputBufferDacTime - timeInfo->currentTime;
    // A figure beyond the stream's own buffer is not believed: a note
    // stamped by it would wait for nothing.
    const double period = double(self->fInfo.framesPerBuffer) / self->fInfo.sampleRate;
    lead = std::clamp(lead, 0.0, self->fInfo.outputLatency + period + 0.010);
    const int64_t nowNs = SteadyNs(now);
    const int64_t dacNs = self->fClock.Map(nowNs, nowNs + int64_t(lead * 1e9), int(frames));
    const TSteadyTime dac = now + std::chrono::nanoseconds(dacNs - nowNs);
    auto* out = static_cast<float*>(output);
    std::fill(out, out + frames * kAudioChannels, 0.0f);
    self->fRenderer.RenderAudio(out, int(frames), {now, dac, self->fClock.Reach()});
    return paContinue;
  }

  PaStream* fStream = nullptr;
  // Audio thread only while the stream runs; Start resets them before it.
  bool fToldThread = false;
  TDacClock fClock;
  IAudioRenderer& fRenderer;
  TAudioStreamInfo fInfo;
  std::atomic<int64_t> fUnderruns{0};
  std::atomic<pid_t> fCallbackThread{0};
  TRealTimeRequest fRealTime;
  std::atomic<bool> fStopping{false}, fFailed{false};
  std::atomic<bool> fStarted{false};  // started by Start, not since stopped by Stop
};

class TPortAudioCapture final : public IAudioStream {
public:
  TPortAudioCapture(IAudioCapture& sink, const TCaptureFormat& format) : fSink(sink) {
    fInfo.sampleRate = format.sampleRate;
    fInfo.framesPerBuffer = format.framesPerBuffer;
    fChannels = format.channels;
  }
  ~TPortAudioCapture() override {
    if (!fStream) return;
    Stop();
    std::lock_guard lock(PaCalls());
    Pa_CloseStream(fStream);
  }

  bool Open(PaDeviceIndex device, QString& error) {
    PaStreamParameters in{};
    in.device = device;
    in.channelCount = fChannels;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = Pa_GetDeviceInfo(device)->defaultHighInputLatency;
    std::lock_guard lock(PaCalls());
    const PaError err = Pa_OpenStream(&fStream, &in, nullptr, fInfo.sampleRate,
                                      fInfo.framesPerBuffer, paNoFlag, &Callback, this);
    if (err != paNoError) {
      fStream = nullptr;
      error = PaText(err);
      return false;
    }
    if (const PaStreamInfo* info = Pa_GetStreamInfo(fStream)) fInfo.inputLatency = info->inputLatency;
    Pa_SetStreamFinishedCallback(fStream, &Finished);
    RaiseSoundServerThreads();
    return true;
  }

  bool Start(QString& error) override {
    std::lock_guard lock(PaCalls());
    if (Pa_IsStreamActive(fStream) == 1) return true;
    fNextAdc = 0.0;  // no callback runs while stopped
    fStopping.store(false);
    fFailed.store(false);
    const PaError err = Pa_StartStream(fStream);
    if (err != paNoError) {
      error = PaText(err);
      return false;
    }
    return true;
  }

  void Stop() override {
    std::lock_guard lock(PaCalls());
    fStopping.store(true);
    if (Pa_IsStreamStopped(fStream) == 0) Pa_StopStream(fStream);
  }

  TAudioStreamInfo Info() const override { return fInfo; }
  bool Failed() const override { return fFailed.load(); }

private:
  // PortAudio's thread ends the stream itself when the device fails (the
  // sound server killed, the device removed); a Stop of ours ends it too.
  static void Finished(void* user) {
    auto* self = static_cast<TPortAudioCapture*>(user);
    if (!self->fStopping.load()) self->fFailed.store(true);
  }

  static int Callback(const void* input, void*, unsigned long frames,
                      const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags,
                      void* user) {
    auto* self = static_cast<TPortAudioCapture*>(user);
    const double adc = timeInfo ? timeInfo->inputBufferAdcTime : 0.0;
    if (flags & paInputOverflow) {
      // PortAudio says only that input was lost; the gap in the ADC times
      // tells how much, else one buffer is counted.
      int64_t lost = 0;
      if (self->fNextAdc > 0.0 && adc > 0.0)
        lost = int64_t(std::llround((adc - self->fNextAdc) * self->fInfo.sampleRate));
      self->fSink.CaptureLost(lost > 0 ? lost : int64_t(frames));
    }
    if (adc > 0.0) self->fNextAdc = adc + double(frames) / self->fInfo.sampleRate;
    if (input) self->fSink.CaptureAudio(static_cast<const float*>(input), int(frames), self->fChannels);
    return paContinue;
  }

  PaStream* fStream = nullptr;
  IAudioCapture& fSink;
  TAudioStreamInfo fInfo;
  int fChannels = kAudioChannels;
  double fNextAdc = 0.0;  // audio thread: the ADC time the next buffer should have
  std::atomic<bool> fStopping{false};
  std::atomic<bool> fFailed{false};
};

class TPortAudioBackend final : public IAudioBackend {
public:
  QStringList PlaybackDeviceNames() override { return DeviceNames(true); }
  QStringList CaptureDeviceNames() override { return DeviceNames(false); }

  std::unique_ptr<IAudioStream> OpenPlayback(const QString& device, const TAudioFormat& format,
                                             IAudioRenderer& renderer, QString& error) override {
    if (!EnsurePortAudio()) {
      error = QStringLiteral("The audio system could not be started.");
      return nullptr;
    }
    if (PlaysThroughSoundServer(device) && !std::getenv("CANTIVA_OUTPUT_THROUGH_ALSA")) {
      bool noServer = false;
      if (auto stream = OpenSoundServerPlayback(format, renderer, error, noServer)) {
        fServerAnswered.store(true);
        return stream;
      }
      // Once a server has played, it is away only for a while (killed,
      // restarted), and ALSA's device would lead to it too: it is waited for.
      if (!noServer || fServerAnswered.load()) return nullptr;
      error.clear();  // no server: ALSA's device is the way
    }
    const PaDeviceIndex index = FindPlaybackDevice(device);
    if (index == paNoDevice) {
      error = QStringLiteral("The audio playback device \"%1\" is not present.").arg(device);
      return nullptr;
    }
    auto stream = std::make_unique<TPortAudioStream>(renderer, format);
    if (!stream->Open(index, error)) return nullptr;
    return stream;
  }

  std::unique_ptr<IAudioStream> OpenCapture(const QString& device, const TCaptureFormat& format,
                                            IAudioCapture& sink, QString& error) override {
    if (!EnsurePortAudio()) {
      error = QStringLiteral("The audio system could not be started.");
      return nullptr;
    }
    PaDeviceIndex index = FindCaptureDevice(device, format.channels);
    TCaptureFormat f = format;
    if (index == paNoDevice) {
      // A mono microphone is recorded as it comes; the chain doubles it.
      index = FindCaptureDevice(device, 1);
      f.channels = 1;
    }
    if (index == paNoDevice) {
      error = QStringLiteral("The audio record device \"%1\" is not present.").arg(device);
      return nullptr;
    }
    auto stream = std::make_unique<TPortAudioCapture>(sink, f);
    if (!stream->Open(index, error)) return nullptr;
    return stream;
  }

private:
  std::atomic<bool> fServerAnswered{false};  // a sound server played this backend's output
};

}  // namespace

std::unique_ptr<IAudioBackend> MakePortAudioBackend() {
  // Starting PortAudio probes every ALSA device, about a tenth of a second:
  // it begins with the backend, beside the window's building, and a caller
  // that needs it sooner waits in EnsurePortAudio.
  static const std::future<void> starting = std::async(std::launch::async, [] { EnsurePortAudio(); });
  return std::make_unique<TPortAudioBackend>();
}

}  // namespace cantiva
