#pragma once
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/AudioSource.h"
#include "audio/PeakLimiter.h"
#include "platform/DacClock.h"
#include "platform/AudioBackend.h"

namespace cantiva {

// One output stream on the chosen playback device, into which the sources
// render. Open, Close and the source list belong to one controlling thread
// (the UI thread); rendering runs on the stream's audio thread.
class TAudioEngine final : private IAudioRenderer {
public:
  // The program's output: 256-frame buffers (5.3 ms at 48 kHz). On a sound
  // server the stream keeps a buffer of its own (platform/PulseOutput.cpp).
  static constexpr TAudioFormat kProgramFormat{48000, 256};
  // How long the program's output plays silence before it rests.
  static constexpr std::chrono::milliseconds kRestAfter{10000};
  // A restarted output settles once its clock has its first timeline: a
  // stream's first figures make it. WakeAndSettle waits that long at most.
  static constexpr int kSettleCallbacks = TDacClock::kAcquire;
  static constexpr std::chrono::milliseconds kSettleLimit{300};

  explicit TAudioEngine(IAudioBackend& backend, TAudioFormat format = {});
  ~TAudioEngine() override;
  TAudioEngine(const TAudioEngine&) = delete;
  TAudioEngine& operator=(const TAudioEngine&) = delete;

  // Closes the output, then opens and starts it on the named device; false
  // with the system's text in error when that fails (the output stays closed
  // and the device is tried again, as after a loss).
  bool Open(const QString& device, QString& error);
  // Returns once no callback runs any more; what the device still holds is
  // dropped, never waited for. The device is no longer tried.
  void Close();
  bool IsOpen() const { return fOpen.load(); }

  // The output outlives its device. A stream that fails (the sound server
  // killed or restarted, the client dropped) is noticed within kWatchPeriod
  // on a thread of the engine's own, closed, and said once through OnLost;
  // then the device last opened is opened again, in the same format, every
  // retry period until it answers (or Close). What the sources kept while
  // no stream ran is dropped before the new one starts (DropWaiting), so
  // nothing queued meanwhile sounds late.
  static constexpr std::chrono::milliseconds kWatchPeriod{100};
  static constexpr std::chrono::milliseconds kRetryPeriod{1000};
  // Called on the engine's thread with the system's reason; any thread may set it.
  void SetOnLost(std::function<void(const QString&)> onLost);
  // A device is chosen but no stream plays on it: lost, or its open failed.
  bool Reconnecting() const { return fReconnecting.load(); }
  // Whether device is tried again since a loss of it that OnLost said: its
  // failing opens need no word more.
  bool RetriesLost(const QString& device) const;
  // A stream lost within this of its start is not said again: a server that
  // takes each new stream and drops it costs one message, not one a retry.
  static constexpr std::chrono::milliseconds kSteadyAfter{3000};
  // For tests: another time for that.
  void SetSteadyAfter(std::chrono::milliseconds after) {
    fSteadyNs.store(std::chrono::nanoseconds(after).count());
  }
  // For tests: a shorter pace.
  void SetRetryPeriod(std::chrono::milliseconds period);
  // For tests: runs on the output's thread after its last render, before it
  // idles (TWakeChannel::SetIdleSeam).
  void SetIdleSeam(void (*seam)(void*), void* user) { fWakes.SetIdleSeam(seam, user); }
  // Times the output ran dry, over every stream it opened.
  int64_t Underruns();

  // After `after` of silence with no source busy and no Wake, the output
  // stream stops, so a program at rest costs no processor time; the next
  // Wake starts it again on a thread of the engine's own. Zero (the start
  // value) never rests a running stream.
  void SetRest(std::chrono::milliseconds after);
  // Any thread, cheap: sound is coming, so the output stays or starts again.
  // True when it asked a resting output to start.
  bool Wake();
  // Controlling thread: a stamped sequence starts next. The sources are told,
  // then as Wake, and a resting output is waited for until it
  // has played kSettleCallbacks buffers, at most kSettleLimit, so that a
  // stamped sequence started next keeps its first beats on the new clock.
  void WakeAndSettle();
  // Whether the open output idles now: silent, in long buffers (a stream
  // that can idle does so after long silence; the next Wake ends it).
  bool Idling() const { return fWakes.State() == TWakeChannel::Idle; }
  // Whether the open output rests now: its stream has stopped.
  bool Resting() const { return fStopped.load(); }
  // The device opened last, kept while it is being tried again.
  QString DeviceName() const {
    std::lock_guard lock(fStreamLock);
    return fDevice;
  }
  // The playback devices, listed afresh.
  QStringList PlaybackDeviceNames() const { return fBackend.PlaybackDeviceNames(); }
  // The open stream's figures, or those of the format while closed.
  TAudioStreamInfo StreamInfo() const {
    std::lock_guard lock(fStreamLock);
    return fInfo;
  }
  // Any thread: how long after its stamp a stamped message (a step's note)
  // is placed in the output, as the built-in synth keeps it here; 0 while no
  // synth plays. Sources that start on a step take the same time.
  void SetStampLatency(int64_t ns) { fStampLatencyNs.store(ns, std::memory_order_relaxed); }
  int64_t StampLatencyNs() const { return fStampLatencyNs.load(std::memory_order_relaxed); }

  // A source added while the output plays starts with the next buffer; after
  // RemoveSource returns, the audio thread no longer touches it. Neither ever
  // makes the callback wait or skip a buffer.
  void AddSource(IAudioSource& source, TAudioStage stage);
  void RemoveSource(IAudioSource& source);

private:
  bool RenderAudio(float* out, int frames, const TAudioBufferTime& time) override;
  struct TSourceList {
    std::vector<IAudioSource*> beforeTap, afterTap;
  };
  void RenderChunk(const TSourceList& list, float* out, int frames, const TAudioBufferTime& time);
  // Publishes next and frees the list it replaces once no callback reads it.
  void Publish(std::unique_ptr<TSourceList> next);
  bool StartOpened(std::unique_ptr<IAudioStream> stream, const QString& device, bool drop, QString& error);
  void CloseStream();  // with fStreamLock held
  void NotifyRest(bool resume = false);
  void RestLoop();
  void Rest();
  void Resume();
  // The watch over the stream and the reopening of a lost one.
  void StartWatch();
  void NotifyWatch();
  void WatchLoop();
  void WatchOnce();
  bool Reopen();
  void DropWaiting();  // fStreamLock held, no stream running
  void RemoveSourceLocked(IAudioSource& source);

  IAudioBackend& fBackend;
  const TAudioFormat fFormat;
  TAudioStreamInfo fInfo;
  std::unique_ptr<IAudioStream> fStream;
  QString fDevice;
  // The callback reads the list through one atomic pointer; the controlling
  // thread swaps in a new list and frees the old one after waiting for the
  // callback that may still read it (fCallbacks is odd while one runs).
  std::unique_ptr<TSourceList> fOwned;
  std::atomic<TSourceList*> fSources;
  std::atomic<uint64_t> fCallbacks{0};
  int64_t fClosedUnderruns = 0;  // fStreamLock
  TWakeChannel fWakes;  // outlives every stream
  std::atomic<int64_t> fStampLatencyNs{0};
  // Audio thread (set up in Open): the synth and the backing files together
  // never pass full scale, whatever their levels.
  TPeakGuard fGuard;

  // The stream is started and stopped by the controlling thread, the rest
  // thread and the watch thread, one at a time; the source list's changes
  // and the sources' Prepare are made under it too.
  mutable std::mutex fStreamLock;
  std::atomic<int64_t> fRestAfterNs{0};
  // Steady-clock time (ns) before which the output does not rest; Wake and
  // the audio thread move it on.
  std::atomic<int64_t> fAwakeUntilNs{0};
  // Set by the rest thread before it looks at fAwakeUntilNs (the handshake
  // with Wake); fStopped once the stream has stopped for it.
  std::atomic<bool> fResting{false};
  std::atomic<bool> fStopped{false};
  bool fStartFailed = false;  // fStreamLock: the last restart failed and was said
  std::atomic<bool> fOpen{false};  // fStream is set; the rest thread reads it
  std::mutex fRestLock;
  std::condition_variable fRestWake;
  bool fResume = false, fQuit = false;  // fRestLock
  std::thread fRestThread;

  // fStreamLock: the device to play on, from Open to Close, and a count of
  // both, so that a reopening that took long yields to a newer choice.
  QString fWanted;
  uint64_t fChoice = 0;
  bool fLossTold = false;  // a loss of fWanted was said since it was chosen
  int64_t fStartedNs = 0;  // when the stream last started
  std::atomic<int64_t> fSteadyNs{std::chrono::nanoseconds(kSteadyAfter).count()};
  std::atomic<bool> fReconnecting{false};
  std::atomic<int64_t> fRetryNs{std::chrono::nanoseconds(kRetryPeriod).count()};
  std::mutex fLostLock;
  std::function<void(const QString&)> fOnLost;  // fLostLock
  std::mutex fWatchLock;
  std::condition_variable fWatchWake;
  bool fWatchQuit = false, fWatchPoke = false;  // fWatchLock
  std::thread fWatchThread;  // the controlling thread starts it
};

}  // namespace cantiva
