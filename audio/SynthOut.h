#pragma once
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/AudioSource.h"
#include "audio/PeakLimiter.h"
#include "platform/MidiOutBackend.h"
#include "platform/MpscQueue.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace cantiva {

class TAudioEngine;

// The best General MIDI soundfont in dir, "" when there is none.
QString FindGmSoundFont(const QString& dir = QStringLiteral("/usr/share/sounds/sf2"));

// Error codes of the built-in synth device (texts from SynthErrorText).
enum : int {
  kSynthQueueFull = 101,
  kSynthBadMessage = 102,
  kSynthNoVolume = 103,
  kSynthLoadFailed = 105,
  kSynthBadDeviceId = 106,
  kSynthMessageTooLong = 107,
};
QString SynthErrorText(int code);

// FluidSynth played inside the audio engine's output. Any thread may send;
// each message is stamped with the steady clock when sent and starts in the
// output at that time plus a constant latency, on FluidSynth's 64-frame
// grid. The latency covers the longest a sent message can wait for the
// buffer it sounds in: when the stream measures that (its reach) beyond the
// latency, the latency grows to it, so no message sent on time is late for
// its buffer; a sequence that starts takes the latency's full headroom over
// the reach. A timer tick's messages carry the time the tick was due, so one
// that woke later than the headroom is late.
// Late messages apply at once, in the order sent. Messages sent in a
// TLiveSend scope (keys played now) start with the next buffer, ahead of
// stamped ones still waiting for their time (see ApplyStamped).
class TSynthOut final : public IAudioSource {
public:
  // Stamped: each message at its time; BufferStart: every waiting message at
  // the start of the next buffer (for comparison).
  enum class TTiming { Stamped, BufferStart };

  TSynthOut();
  ~TSynthOut() override;
  TSynthOut(const TSynthOut&) = delete;
  TSynthOut& operator=(const TSynthOut&) = delete;

  // Loads the soundfont and sets the gain, on any one thread, while the synth
  // renders nothing yet. Then the messages sent meanwhile are applied, all but
  // their note ons (none of those sounds late), and the synth is ready.
  bool Load(const QString& soundFont, int sampleRate, QString& error);
  // Any thread: the synth sounds; until then it renders nothing.
  bool Ready() const { return fState.load(std::memory_order_acquire) == TState::Ready; }
  // Any thread: the load has ended, ready or failed.
  bool Loaded() const { return fState.load(std::memory_order_acquire) != TState::Loading; }
  // Any thread; 0 or a kSynth error code. Kept while the soundfont loads;
  // dropped, and 0, once it could not be loaded: the port's LoadResult says
  // that once, where every send would say it again.
  int Send(uint32_t packed);
  int SendLong(const uint8_t* data, size_t count);

  void SetTiming(TTiming timing) { fTiming.store(timing, std::memory_order_relaxed); }
  // The engine each message wakes, so a resting output plays it; null for
  // none. The synth keeps its latency there for the sources that start on a
  // step (TAudioEngine::StampLatencyNs).
  void SetWakes(TAudioEngine* engine);
  // Seconds from sending to sounding, for the stream last prepared.
  double Latency() const { return double(fLatencyNs.load(std::memory_order_relaxed)) * 1e-9; }
  // Stamped messages that came too late for their place in the output.
  int64_t LateMessages() const { return fLate.load(std::memory_order_relaxed); }
  float Gain() const { return fGain; }

  void Prepare(const TAudioStreamInfo& info) override;
  void SequenceStarts() override { fSequenceStarts.store(true, std::memory_order_relaxed); }
  void Render(float* out, int frames, const TAudioBufferTime& time) override;
  void DropWaiting() override;
  // Audio thread: messages wait for their time. The output stays awake for
  // them: an output that idled meanwhile would play them late. While the
  // soundfont loads, the load is the queues' reader, and the synth sounds not.
  bool Busy() const override {
    return Ready() && (fQueue.Peek() != nullptr || fLiveQueue.Peek() != nullptr);
  }

private:
  struct TEvent {
    int64_t time;  // steady clock, ns; 0 for a live message
    uint64_t order;  // its place among all messages sent, from 1 on
    uint32_t packed;
    int32_t longSlot;  // -1 for a short message
  };
  struct TLongSlot {
    std::atomic<bool> busy{false};
    uint32_t size = 0;
    std::array<uint8_t, 1024> data{};
  };

  enum class TState { Loading, Ready, Failed };

  void Calibrate();
  void UseSampleRate(int rate);  // fPrepareLock held, the synth loaded
  void ApplyKept();
  void WakeOutput();
  void Apply(const TEvent& ev);
  void ApplyLive(const TEvent& ev);
  void ApplyStamped(const TEvent& ev);
  void Synthesize(int frames);  // into fScratch from fScratchUsed on

  // Written by Load until the state leaves Loading (release); the audio
  // thread reads them only once it is Ready (acquire).
  _fluid_hashtable_t* fSettings = nullptr;
  _fluid_synth_t* fSynth = nullptr;
  std::atomic<TState> fState{TState::Loading};
  // Prepare and the end of a load exclude each other: a stream prepared while
  // the soundfont loads gets its sample rate when the load ends.
  std::mutex fPrepareLock;
  int fPreparedRate = 0;  // fPrepareLock; 0 before the first Prepare
  TMpscQueue<TEvent> fQueue;      // stamped messages
  TMpscQueue<TEvent> fLiveQueue;  // live messages
  std::atomic<uint64_t> fSent{0};
  // Audio thread: for each channel and key, the order of the last live note
  // on applied, 0 for none.
  std::array<std::array<uint64_t, 128>, 16> fLiveNoteOn{};
  std::array<TLongSlot, 8> fLong;
  std::atomic<TTiming> fTiming{TTiming::Stamped};
  std::atomic<TAudioEngine*> fWakes{nullptr};
  int fSampleRate = 48000;
  // Set by Prepare; the audio thread only raises it.
  std::atomic<int64_t> fLatencyNs{0};
  std::atomic<bool> fSequenceStarts{false};  // taken by the next render
  std::atomic<int64_t> fLate{0};
  float fGain = 0.2f;
  int64_t fRendered = 0;  // frames FluidSynth has produced since it was made
  int64_t fSilentFrames = 0;  // audio thread: frames of silence rendered in a row
  int64_t fCutAt = -1;  // fRendered when DropWaiting last cut the voices
  std::vector<float> fScratch;
  int fScratchUsed = 0;
  TPeakLimiter fLimiter;
};

// The built-in synth as MIDI output device 0 (none without a soundfont). The
// soundfont loads on a thread of its own from construction on, behind the
// window; Open never waits for it: the port keeps what it is sent until the
// synth is ready (TSynthOut::Load), and the synth plays in the engine from
// the first Open until the backend is destroyed. The engine must outlive the
// backend, ports may outlive both.
class TSynthMidiOutBackend final : public IMidiOutBackend {
public:
  TSynthMidiOutBackend(TAudioEngine& engine, QString soundFont);
  ~TSynthMidiOutBackend() override;
  int NumDevs() override { return fSoundFont.isEmpty() ? 0 : 1; }
  int GetDevCaps(int id, TMidiOutCaps& caps) override;
  int Open(int id, std::unique_ptr<IMidiOutPort>& port) override;
  QString ErrorText(int code) override { return SynthErrorText(code); }
  // The synth once opened, else null.
  TSynthOut* Synth() const { return fOpened ? fSynth.get() : nullptr; }
  // Waits for the load to end; true when the synth is ready. For tools and
  // tests that play at once; the program never waits.
  bool WaitLoaded();

private:
  TAudioEngine& fEngine;
  const QString fSoundFont;
  std::shared_ptr<TSynthOut> fSynth;  // null without a soundfont
  std::future<void> fLoading;
  bool fOpened = false;  // in the engine
};

extern const char* const kSynthDeviceName;

// Where, in a buffer of frames whose first frame reaches the DAC at dacNs, a
// message stamped stampNs is heard from the synth for its latency: FluidSynth
// starts it on the nearest of its 64-frame blocks, at once when that block
// has passed (the blocks begin on buffer starts: the output's buffers are
// whole blocks), and the limiter delays it by TPeakLimiter::kDelay frames.
// -1 while its block lies in a later buffer; the frame may pass the end.
int64_t SynthHeardFrame(int64_t stampNs, int64_t latencyNs, int64_t dacNs, int sampleRate, int frames);

}  // namespace cantiva
