#pragma once
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <atomic>
#include <mutex>
#include <vector>

namespace cantiva {

using TSteadyTime = std::chrono::steady_clock::time_point;

// A steady-clock time as nanoseconds from the clock's zero.
inline int64_t SteadyNs(TSteadyTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Output streams are interleaved stereo float.
constexpr int kAudioChannels = 2;

struct TAudioFormat {
  int sampleRate = 48000;
  int framesPerBuffer = 256;
};

// What a running stream reports once it is open.
struct TAudioStreamInfo {
  int sampleRate = 48000;
  int framesPerBuffer = 256;   // the largest buffer the renderer is asked for
  double outputLatency = 0.0;  // seconds from a callback to its buffer's first frame at the DAC
  double inputLatency = 0.0;   // capture: seconds of input the device may hold before a callback
};

// Times of one buffer on the steady clock: when the callback was called and
// when the buffer's first frame reaches the DAC. reach, when the stream
// measures it, is the longest time seen so far from a callback to the DAC
// time of the end of the buffer it rendered: a message sent just after one
// callback is rendered by the next, so it sounds on time when placed at
// least that far after it was sent. Zero when the stream does not measure it.
struct TAudioBufferTime {
  TSteadyTime current;
  TSteadyTime dac;
  std::chrono::nanoseconds reach{0};
};

// Called on the stream's audio thread; fills frames x kAudioChannels samples.
// True while the output must stay awake: the buffer held sound, or a source
// plays on through silence. A stream that idles does so only after false.
class IAudioRenderer {
public:
  virtual ~IAudioRenderer() = default;
  virtual bool RenderAudio(float* out, int frames, const TAudioBufferTime& time) = 0;
};

// The longest reach a stream's clock keeps (TDacClock::Reset): twice the
// device's own figure for its depth, and a little more, is as far ahead as
// it can play.
inline int64_t MaxReachNs(const TAudioStreamInfo& info) {
  const double period = double(info.framesPerBuffer) / info.sampleRate;
  return int64_t((2 * (info.outputLatency + period) + 0.005) * 1e9);
}

// How a silent stream that idles (asks its device for sound seldom, in
// long buffers) learns at once that sound is coming. The stream sets Idle
// when it idles; Wake, from any thread, turns it to Woken and, that once,
// makes fd readable for the stream's own thread, which then plays at the
// short latency again with what it renders next.
// A Wake that comes after the stream's last render but before it idles
// found it active and did nothing; so every Wake counts itself first, the
// stream notes the count before it renders (Mark), and EnterIdle refuses
// when the count moved since.
class TWakeChannel {
public:
  enum : int { Active = 0, Idle = 1, Woken = 2 };
  TWakeChannel();
  ~TWakeChannel();
  TWakeChannel(const TWakeChannel&) = delete;
  TWakeChannel& operator=(const TWakeChannel&) = delete;
  int Fd() const { return fFd; }
  // Any thread, cheap while the stream is active: one atomic add, one read.
  void Wake();
  // The stream's thread, before it renders: the count its render answers.
  uint64_t Mark() const { return fWakes.load(); }
  // The stream's thread, after its last render: true when it may idle, no
  // Wake having come since mark; then it is Idle and the next Wake ends it.
  bool EnterIdle(uint64_t mark);
  // Reads the fd's count; true when a Wake came since EnterIdle.
  bool TakeWake();
  // A new stream starts active.
  void Reset() {
    TakeWake();
    fState.store(Active);
  }
  int State() const { return fState.load(); }
  // For tests: runs on the stream's thread as EnterIdle begins, after the
  // last render, where a message sent meanwhile must still wake the stream.
  void SetIdleSeam(void (*seam)(void*), void* user) {
    fSeamUser.store(user);
    fSeam.store(seam);
  }

private:
  int fFd = -1;
  std::atomic<int> fState{Active};
  std::atomic<uint64_t> fWakes{0};
  std::atomic<void (*)(void*)> fSeam{nullptr};
  std::atomic<void*> fSeamUser{nullptr};
};

// An open playback stream. Stop and the destructor wait for a running
// callback to return; after them the renderer is no longer called. Stop
// drops what the device still holds rather than waiting for it to play.
class IAudioStream {
public:
  virtual ~IAudioStream() = default;
  virtual bool Start(QString& error) = 0;
  virtual void Stop() = 0;
  virtual TAudioStreamInfo Info() const = 0;
  // Times the device ran dry (a playback stream) so far.
  virtual int64_t Underruns() const { return 0; }
  // Before Start: the stream may idle while silent and wakes through this
  // channel, which outlives it. Streams that never idle ignore it.
  virtual void SetWakeChannel(TWakeChannel*) {}
  // Any thread: a started stream whose device failed (the sound server gone,
  // the device removed) and that has ended on its own; it stays so until the
  // next Start.
  virtual bool Failed() const { return false; }
  // Any thread, once Failed: the system's reason, when it gave one.
  virtual QString FailureText() const { return {}; }
};

// Called on a capture stream's audio thread with frames x channels
// interleaved samples of the input. CaptureLost comes before the buffer that
// follows input the device could not deliver (an overflow), with an estimate
// of the frames lost, at least one.
class IAudioCapture {
public:
  virtual ~IAudioCapture() = default;
  virtual void CaptureAudio(const float* in, int frames, int channels) = 0;
  virtual void CaptureLost(int64_t frames) { (void)frames; }
};

struct TCaptureFormat {
  int sampleRate = 44100;
  int channels = kAudioChannels;
  int framesPerBuffer = 256;
};

// The audio devices of the machine and their playback and capture streams.
class IAudioBackend {
public:
  virtual ~IAudioBackend() = default;
  virtual QStringList PlaybackDeviceNames() = 0;
  virtual QStringList CaptureDeviceNames() = 0;
  // Opens a stopped stream on the named playback device; null with a text
  // in error when the device is missing or refuses the format.
  virtual std::unique_ptr<IAudioStream> OpenPlayback(const QString& device,
                                                     const TAudioFormat& format,
                                                     IAudioRenderer& renderer,
                                                     QString& error) = 0;
  // Opens a stopped capture stream on the named capture device; null with a
  // text in error when the device is missing or refuses the format.
  virtual std::unique_ptr<IAudioStream> OpenCapture(const QString& device,
                                                    const TCaptureFormat& format,
                                                    IAudioCapture& sink, QString& error) = 0;
};

// PortAudio on ALSA; playback on a device that goes through the sound
// server is played straight to the server when one answers.
std::unique_ptr<IAudioBackend> MakePortAudioBackend();

class TNullAudioStream;
class TNullCaptureStream;

// Named devices that exist only in memory, for tests. A stream is either
// pulled on demand (Render) or, after SetRealTime(true), run by its own thread
// every buffer period on the steady clock, its buffer due at the DAC one
// period after the callback, as with a double-buffered device.
class TNullAudioBackend : public IAudioBackend {
public:
  TNullAudioBackend(QStringList playback, QStringList capture);
  ~TNullAudioBackend() override;
  QStringList PlaybackDeviceNames() override;
  QStringList CaptureDeviceNames() override { return fCapture; }
  std::unique_ptr<IAudioStream> OpenPlayback(const QString& device, const TAudioFormat& format,
                                             IAudioRenderer& renderer, QString& error) override;
  // The capture devices' input is a known signal: a sine of the given
  // frequency and peak in every channel, delivered like the playback: pulled
  // on demand (Capture) or, in real time, every buffer period.
  std::unique_ptr<IAudioStream> OpenCapture(const QString& device, const TCaptureFormat& format,
                                            IAudioCapture& sink, QString& error) override;
  void SetCaptureSignal(double frequency, float peak);
  // Delivers frames of input to the started capture stream, in buffers of
  // its format or, with oneBlock, in a single call (as a source that sends
  // large blocks does); false when none runs. Not for real-time streams.
  bool Capture(int frames, bool oneBlock = false);
  // The input runs on for frames that never reach the stream: the next
  // delivery reports them lost and its sine continues where the input is.
  bool LoseCapture(int frames);
  // The started capture stream fails as a device that is pulled out does:
  // it delivers nothing more and reports Failed.
  bool FailCapture();
  // The started playback stream fails as one whose sound server went away:
  // it renders nothing more and reports Failed with this text. False when
  // none runs.
  bool FailPlayback(const QString& why);
  // A sound server that is down: the started playback stream fails, no
  // playback device is listed and every open is refused, until it is up.
  void SetPlaybackDown(bool down, const QString& why = QStringLiteral("Connection refused"));
  // The started capture stream's device and format; empty name when none runs.
  QString CaptureDevice() const;
  TCaptureFormat CaptureFormat() const;

  // For streams opened from now on.
  void SetRealTime(bool on);
  // A real-time stream keeps up to this many frames of what it played.
  void SetRecordFrames(size_t frames);

  // Pulls frames from the started stream, its first frame due now; silence
  // when no stream runs. Not for real-time streams.
  std::vector<float> Render(int frames);
  // What the real-time stream played so far, taken out of the backend.
  std::vector<float> TakeRecorded();
  // Callbacks made so far by real-time streams.
  int64_t Callbacks() const;
  // Playback streams opened so far.
  int PlaybackOpens() const { return fPlaybackOpens.load(); }

private:
  friend class TNullAudioStream;
  friend class TNullCaptureStream;
  void Attach(TNullAudioStream* stream);
  void Detach(TNullAudioStream* stream);
  void Played(const float* samples, int frames);
  void AttachCapture(TNullCaptureStream* stream);
  void DetachCapture(TNullCaptureStream* stream);

  QStringList fPlayback, fCapture;
  mutable std::mutex fLock;  // held while a pull renders or a capture delivers
  bool fPlaybackDown = false;  // fLock
  QString fDownText;  // fLock
  bool fRealTime = false;
  TNullAudioStream* fStream = nullptr;  // the started stream
  TNullCaptureStream* fCaptureStream = nullptr;  // the started capture stream, under fLock
  double fSignalFrequency = 440.0;
  float fSignalPeak = 0.5f;
  mutable std::mutex fRecordLock;
  size_t fRecordFrames = 0;
  std::vector<float> fRecorded;
  int64_t fCallbacks = 0;
  std::atomic<int> fPlaybackOpens{0};
};

}  // namespace cantiva
