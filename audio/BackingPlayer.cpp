#include "audio/BackingPlayer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <numbers>
#include <thread>

#include "audio/BlockRing.h"
#include "audio/MediaFile.h"
#include "audio/SynthOut.h"

namespace cantiva {

std::optional<TBackingKind> BackingKindFor(const QString& ext) {
  if (ext == QLatin1String(".wav") || ext == QLatin1String(".wave") || ext == QLatin1String(".wma") ||
      ext == QLatin1String(".mp3"))
    return TBackingKind::File;
  if (ext == QLatin1String(".ogg")) return TBackingKind::Ogg;
  return std::nullopt;
}

namespace {

constexpr size_t kRingBlocks = 64;  // about 1.4 s at 48 kHz
constexpr size_t kPrefillBlocks = 4;
using TBlock = TBlockRing::TBlock;

}  // namespace

class TBackingPlayer::TImpl {
public:
  explicit TImpl(TBackingKind k) : kind(k), ring(kRingBlocks) {}
  ~TImpl() { CloseFile(); }

  // --- UI thread ---
  const TBackingKind kind;
  QString fileName;
  bool enabled = false;
  bool playing = false;  // started, not stopped or ended (paused included)
  bool paused = false;
  bool open = false;
  int64_t samplesCount = 0;
  int fileRate = 0;
  int64_t startAt = 0;
  int64_t lastReported = -1;
  uint32_t gen = 1;  // the play that reports belong to
  int outRate = 48000;

  bool OpenFile(QString& error) {
    CloseFile();
    if (fileName.isEmpty()) {
      error = QStringLiteral("No audio file is chosen.");
      return false;
    }
    std::unique_ptr<IMediaFile> file = MakeMediaFile(error);
    if (!file || !file->Open(fileName, kind, outRate, error)) return false;
    samplesCount = file->Length();
    fileRate = file->FileRate();
    {
      std::lock_guard lk(lock);
      media = std::move(file);
      quit = false;
      active = false;
    }
    decoder = std::thread([this] { DecoderLoop(); });
    open = true;
    startAt = 0;
    return true;
  }

  void CloseFile() {
    Halt();
    Park();  // the callback stays off the ring until the next play
    if (decoder.joinable()) {
      {
        std::lock_guard lk(lock);
        quit = true;
      }
      wake.notify_all();
      decoder.join();
    }
    std::lock_guard lk(lock);
    media.reset();
    pending.clear();
    hasError = false;
    open = false;
  }

  // Ends the current play; its late reports are dropped from here on.
  void Halt() {
    if (playing) startAt = kind == TBackingKind::File ? playedPos.load() : 0;
    run.store(false);
    playing = paused = false;
    ++gen;
    std::lock_guard lk(lock);
    active = false;
  }

  // Empties the road to the callback and decodes from position on, for a
  // new play; false (with the error kept for the reports) when it fails.
  bool Reposition(int64_t position, QString& error) {
    Park();
    bool ok;
    {
      std::lock_guard lk(lock);
      ring.Reset();
      consumed = 0;
      skip.store(0);
      segmentDacNs.store(0);
      segmentFrames.store(0);
      strikes = strikeWay = 0;
      realigning = sounding = false;
      fadeOldFrames = 0;
      fadePos = kFade;
      pending.clear();
      hasError = false;
      ++gen;
      audioGen.store(gen);
      playedPos.store(position);
      ok = media && media->SeekTo(position, error);
      active = ok;
      for (size_t i = 0; ok && active && ring.Size() < kPrefillBlocks && i < 256; ++i) DecodeStep();
      if (!ok) {
        hasError = true;
        errorGen = gen;
        decodeError = error;
      } else if (hasError) {
        ok = false;
        error = decodeError;
      }
    }
    parked.store(false);
    wake.notify_all();
    return ok;
  }

  // Keeps the callback off the ring until parked is cleared.
  void Park() {
    parked.store(true);
    const uint64_t seen = renders.load();
    if (seen % 2 == 1) {
      while (renders.load() == seen) std::this_thread::yield();
    }
  }

  // --- decoder (the decoder thread, or the UI thread for the prefill), lock held ---
  std::mutex lock;
  std::condition_variable wake;
  std::thread decoder;
  std::unique_ptr<IMediaFile> media;
  bool quit = false;
  bool active = false;  // decoding wanted
  bool hasError = false;
  uint32_t errorGen = 0;
  QString decodeError;
  std::deque<TBlock> pending;  // decoded, waiting for room in the ring

  void DecodeStep() {
    MovePending();
    if (!pending.empty() || !active) return;
    bool eof = false;
    QString error;
    const IMediaFile::TSink sink = [this](const float* samples, int frames, int64_t position) {
      for (int done = 0; done < frames;) {
        TBlock& b = pending.emplace_back();
        b.frames = std::min(TBlockRing::kBlockFrames, frames - done);
        b.position = kind == TBackingKind::File ? position + int64_t(done) * fileRate / outRate : position;
        std::memcpy(b.samples, samples + size_t(done) * kAudioChannels, sizeof(float) * size_t(b.frames) * kAudioChannels);
        done += b.frames;
      }
    };
    if (!media->DecodeNext(sink, eof, error)) {
      active = false;
      if (eof) {
        TBlock& b = pending.emplace_back();
        b.frames = 0;
        b.end = true;
      } else {
        hasError = true;
        errorGen = gen;
        decodeError = error;
      }
    }
    MovePending();
  }

  void MovePending() {
    while (!pending.empty()) {
      TBlock* b = ring.Back();
      if (!b) return;
      const TBlock& p = pending.front();
      b->frames = p.frames;
      b->end = p.end;
      b->position = p.position;
      std::memcpy(b->samples, p.samples, sizeof(float) * size_t(p.frames) * kAudioChannels);
      ring.Commit();
      pending.pop_front();
    }
  }

  void DecoderLoop() {
    std::unique_lock lk(lock);
    while (!quit) {
      if (!active && pending.empty()) {
        wake.wait(lk);
        continue;
      }
      DecodeStep();
      // The callback cannot wake a waiting thread, so a full ring is polled.
      if (ring.Full()) wake.wait_for(lk, std::chrono::milliseconds(5));
    }
  }

  bool Buffered() {
    std::lock_guard lk(lock);
    return ring.Full() || (!active && pending.empty());
  }

  // --- audio thread ---
  TBlockRing ring;
  std::atomic<bool> run{false};
  std::atomic<bool> parked{false};
  std::atomic<uint64_t> renders{0};  // odd while a callback is inside Render
  std::atomic<uint32_t> audioGen{0};
  std::atomic<int64_t> playedPos{0};
  std::atomic<uint32_t> endedGen{0};
  int consumed = 0;  // frames of the front block already played
  // A play that waits for its step: the step's stamp, 0 until it is known.
  std::atomic<bool> held{false};
  std::atomic<int64_t> stepNs{0};
  int64_t lead = -1;  // silent frames before the play's first, -1 until placed
  // Since the play last began on a step: when its first frame reached the
  // DAC (steady clock, ns; 0 for a play begun otherwise), the synth's
  // latency then, and the output frames of the file passed since (played or
  // passed over to stay with the song). An underrun or a late decoder
  // delays the file's frames while the song's steps keep their times; these
  // tell how far.
  std::atomic<int64_t> segmentDacNs{0};
  std::atomic<int64_t> segmentLatencyNs{0};
  std::atomic<int64_t> segmentFrames{0};
  // Output frames to pass over, unheard, before the play goes on.
  std::atomic<int64_t> skip{0};
  // Whether the output's DAC times follow its frames (a device's clock); a
  // stream pulled by hand stamps each buffer with the time it was pulled.
  std::atomic<bool> clocked{true};

  // Keeping the file with the song's steps: a file more than kDriftMs off
  // the steps, on kConfirm buffers in a row and the same way, is moved back
  // into place, so jitter of the DAC times never moves it. It passes over
  // frames when behind and holds silence when ahead, crossfading over kFade
  // frames so that no click is heard.
  static constexpr int kDriftMs = 2;
  static constexpr int kConfirm = 2;
  static constexpr int kFade = 64;
  std::array<float, kFade> fadeGain = [] {
    std::array<float, kFade> g{};
    for (int i = 0; i < kFade; ++i)
      g[size_t(i)] = float(0.5 - 0.5 * std::cos(std::numbers::pi * (i + 1) / (kFade + 1)));
    return g;
  }();
  int strikes = 0, strikeWay = 0;
  bool realigning = false;  // found off: moved back into place as soon as it can be
  bool sounding = false;    // the last buffer ended on the file's sound
  // The frames heard before the move, faded out under the first ones after it.
  std::array<float, size_t(kFade) * kAudioChannels> fadeOld{};
  int fadeOldFrames = 0;
  int fadePos = kFade;  // frames of the fade played; kFade when none runs

  // Where in this buffer the step's first note is heard, -1 when later. With
  // no built-in synth (no latency kept) the step's own time is taken.
  int64_t StepFrame(int64_t stamp, int64_t dacNs, int64_t stampLatencyNs, int frames) const {
    if (stampLatencyNs > 0) return SynthHeardFrame(stamp, stampLatencyNs, dacNs, outRate, frames);
    const int64_t at = std::max<int64_t>(0, std::llround(double(stamp - dacNs) * outRate * 1e-9));
    return at < frames ? at : -1;
  }

  // Sets the wait while no callback is inside Render.
  void Hold(bool on) {
    const bool wasParked = parked.load();
    Park();
    stepNs.store(0);
    lead = -1;
    held.store(on);
    parked.store(wasParked);
  }

  // Takes up to n frames of the file, in order, into dst (null: passed over
  // unheard); stops at the end of the file or where the decoder has not yet
  // reached.
  int64_t Consume(float* dst, int64_t n) {
    int64_t done = 0;
    while (done < n) {
      const TBlock* b = ring.Front();
      if (!b || b->end) break;
      const int k = int(std::min<int64_t>(b->frames - consumed, n - done));
      if (dst)
        std::memcpy(dst + size_t(done) * kAudioChannels, b->samples + size_t(consumed) * kAudioChannels,
                    sizeof(float) * size_t(k) * kAudioChannels);
      consumed += k;
      done += k;
      playedPos.store(kind == TBackingKind::File ? b->position + int64_t(consumed) * fileRate / outRate
                                                 : b->position);
      if (consumed == b->frames) {
        ring.Pop();
        consumed = 0;
      }
    }
    return done;
  }

  // Writes the rest of the frames heard before a move, fading out, into out
  // from its frame `at`; returns the frame after them.
  int FadeOutOld(float* out, int at, int frames) {
    for (; at < frames && fadePos < fadeOldFrames; ++at, ++fadePos) {
      const float g = 1.0f - fadeGain[size_t(fadePos)];
      for (int c = 0; c < kAudioChannels; ++c)
        out[size_t(at) * kAudioChannels + c] = g * fadeOld[size_t(fadePos) * kAudioChannels + c];
    }
    return at;
  }

  // Compares the frame about to play with the one the buffer's DAC time
  // calls for, counted from the step the play began on (its DAC time moved
  // with the synth's latency since, as the song's notes move). Off by more
  // than kDriftMs, confirmed, it moves the file: behind, the frames between
  // are passed over; ahead, silence holds until the frame is due. written:
  // the frames of out it wrote (faded out or held silent); returns how many
  // of them carry the file's sound.
  int Realign(float* out, int& written, int frames, int64_t dacNs, int64_t stampLatencyNs) {
    const int64_t began = segmentDacNs.load() + (stampLatencyNs - segmentLatencyNs.load());
    const int64_t due = std::llround(double(dacNs - began) * outRate * 1e-9);
    const int64_t off = due - segmentFrames.load();  // > 0: the file is behind
    const int64_t drift = int64_t(outRate) * kDriftMs / 1000;
    if (!realigning) {
      const int way = off > drift ? 1 : off < -drift ? -1 : 0;
      strikes = way == 0 ? 0 : way == strikeWay ? strikes + 1 : 1;
      strikeWay = way;
      if (strikes < kConfirm) return 0;
      strikes = strikeWay = 0;
      realigning = true;
    }
    // From here the file fades in where it goes on, over what was heard
    // before the move when it was sounding.
    int64_t taken = 0;
    if (sounding && off != 0) {
      taken = Consume(fadeOld.data(), off > 0 ? std::min<int64_t>(kFade, off) : kFade);
      segmentFrames.fetch_add(taken);
    }
    const bool wasSounding = sounding;
    fadeOldFrames = int(taken);
    fadePos = off == 0 && wasSounding ? kFade : 0;
    sounding = false;
    int heard = 0;
    if (off > 0) {
      const int64_t passed = Consume(nullptr, off - taken);
      segmentFrames.fetch_add(passed);
      if (passed < off - taken) {
        // The decoder has not reached the place yet: silence until it has.
        heard = written = FadeOutOld(out, 0, frames);
        std::fill(out + size_t(written) * kAudioChannels, out + size_t(frames) * kAudioChannels, 0.0f);
        if (const TBlock* b = ring.Front(); !b || !b->end) written = frames;
        return heard;
      }
      // The frames heard before fade out under the first ones played next.
    } else if (off < 0) {
      heard = written = FadeOutOld(out, 0, frames);
      fadeOldFrames = 0;
      fadePos = 0;
      const int64_t until = written - off;
      std::fill(out + size_t(written) * kAudioChannels,
                out + size_t(std::min<int64_t>(until, frames)) * kAudioChannels, 0.0f);
      if (until >= frames) {
        written = frames;
        return heard;
      }
      written = int(until);
    }
    realigning = false;
    return heard;
  }

  bool Render(float* out, int frames, int64_t dacNs, int64_t stampLatencyNs) {
    renders.fetch_add(1);
    int written = 0;
    int silent = 0;  // leading frames of silence while the play waits for its step
    bool begins = false;  // on its step, in this buffer
    bool sound = false;
    if (parked.load()) {
      // Off the ring and the play's state: the controlling thread has them.
      std::fill(out, out + size_t(frames) * kAudioChannels, 0.0f);
      renders.fetch_add(1);
      return false;
    }
    if (run.load() && held.load()) {
      if (lead < 0 && stepNs.load() != 0) lead = StepFrame(stepNs.load(), dacNs, stampLatencyNs, frames);
      silent = lead < 0 ? frames : int(std::min<int64_t>(lead, frames));
      if (lead >= 0) lead -= silent;
      if (lead == 0) {
        held.store(false);
        begins = true;
      }
      std::fill(out, out + size_t(silent) * kAudioChannels, 0.0f);
      written = silent;
    }
    if (run.load() && !held.load()) {
      if (const int64_t left = skip.load(); left > 0) skip.store(left - Consume(nullptr, left));
      if (begins) {
        segmentDacNs.store(dacNs + int64_t(double(silent) * 1e9 / outRate));
        segmentLatencyNs.store(stampLatencyNs);
        segmentFrames.store(0);
        strikes = strikeWay = 0;
        realigning = false;
        fadePos = kFade;
        fadeOldFrames = 0;
      } else if (segmentDacNs.load() != 0 && clocked.load()) {
        sound = Realign(out, written, frames, dacNs, stampLatencyNs) > 0;
      }
      const int from = written;
      const int64_t n = Consume(out + size_t(written) * kAudioChannels, frames - written);
      written += int(n);
      segmentFrames.fetch_add(n);
      // The first frames after a move fade in, over those heard before it.
      for (int i = from; i < written && fadePos < kFade; ++i, ++fadePos) {
        const float g = fadeGain[size_t(fadePos)];
        const bool old = fadePos < fadeOldFrames;
        for (int c = 0; c < kAudioChannels; ++c) {
          float& v = out[size_t(i) * kAudioChannels + c];
          v = g * v + (old ? (1.0f - g) * fadeOld[size_t(fadePos) * kAudioChannels + c] : 0.0f);
        }
      }
      sound = sound || n > 0;
      sounding = written == frames && n > 0;
      if (written < frames) {
        if (const TBlock* b = ring.Front(); b && b->end) {
          endedGen.store(audioGen.load());
          ring.Pop();
        } else if (segmentDacNs.load() != 0 && clocked.load()) {
          // An underrun of the decoder: the file moves on to the song's
          // place as soon as the decoder has reached it.
          realigning = true;
        }
        const int faded = FadeOutOld(out, written, frames);
        sound = sound || faded > written;
        written = faded;
      }
    } else {
      sounding = false;
    }
    std::fill(out + size_t(written) * kAudioChannels, out + size_t(frames) * kAudioChannels, 0.0f);
    renders.fetch_add(1);
    return sound;
  }
};

TBackingPlayer::TBackingPlayer(TBackingKind kind) : fKind(kind), fImpl(std::make_unique<TImpl>(kind)) {}
TBackingPlayer::~TBackingPlayer() = default;

void TBackingPlayer::SetFileName(const QString& path) {
  if (path == fImpl->fileName) return;
  Close();
  fImpl->fileName = path;
}
QString TBackingPlayer::FileName() const { return fImpl->fileName; }

void TBackingPlayer::SetEnabled(bool on) {
  if (!on) Stop();
  fImpl->enabled = on;
}
bool TBackingPlayer::Enabled() const { return fImpl->enabled; }

bool TBackingPlayer::Open(QString& error) { return fImpl->OpenFile(error); }
bool TBackingPlayer::IsOpen() const { return fImpl->open; }

bool TBackingPlayer::Start(QString& error) {
  TImpl& p = *fImpl;
  const int64_t startAt = p.startAt;
  if (!p.open && !p.OpenFile(error)) return false;
  if (fKind == TBackingKind::Ogg) p.enabled = true;
  const int64_t from = fKind == TBackingKind::Ogg ? 0 : std::clamp<int64_t>(startAt, 0, p.samplesCount);
  p.Halt();
  if (!p.Reposition(from, error)) {
    p.Halt();
    return false;
  }
  p.playing = true;
  p.paused = false;
  p.lastReported = -1;
  p.run.store(true);
  if (OnActive) OnActive();
  if (fKind == TBackingKind::Ogg) {
    // The first report, carrying the stream's last packet, comes at once.
    p.lastReported = 0;
    if (OnProgress) OnProgress(0, p.samplesCount - 1, 0);
  }
  return true;
}

bool TBackingPlayer::Start() {
  QString error;
  const bool ok = Start(error);
  if (!ok && OnError) OnError(error);
  return ok;
}

void TBackingPlayer::Stop() {
  const bool was = fImpl->playing;
  fImpl->Halt();
  fImpl->Hold(false);
  if (fKind == TBackingKind::Ogg) {
    fImpl->enabled = false;
    if (was && OnStop) OnStop();
  }
}

void TBackingPlayer::Pause() {
  if (!fImpl->playing || fImpl->paused) return;
  fImpl->run.store(false);
  fImpl->paused = true;
}

void TBackingPlayer::Resume() {
  if (!fImpl->paused) return;
  if (OnActive) OnActive();
  fImpl->paused = false;
  // The time paused is no underrun: a play resumed other than on a step is
  // kept with nothing.
  fImpl->segmentDacNs.store(0);
  fImpl->run.store(true);
}

bool TBackingPlayer::Paused() const { return fImpl->paused; }
bool TBackingPlayer::Playing() const { return fImpl->playing && !fImpl->paused; }
bool TBackingPlayer::Running() const { return fImpl->run.load(); }

void TBackingPlayer::Close() {
  fImpl->CloseFile();
  fImpl->Hold(false);
  fImpl->startAt = 0;
}

void TBackingPlayer::WaitForStep() { fImpl->Hold(true); }

void TBackingPlayer::StartOnStep(int64_t stampNs) {
  // 0 means not yet known; a stamp of the clock's own zero is a moment later.
  fImpl->stepNs.store(stampNs != 0 ? stampNs : 1);
}

bool TBackingPlayer::WaitsForStep() const { return fImpl->held.load(); }

void TBackingPlayer::PauseBeforeStep(int64_t nextStepNs, int64_t stampLatencyNs) {
  TImpl& p = *fImpl;
  if (!p.playing || p.paused) return;
  Pause();
  if (p.held.load()) return;  // it has not begun: nothing to pass over
  const bool wasParked = p.parked.load();
  p.Park();  // the last render's figures are final
  // The frames from the step the play began on to the next step, less those
  // the file has played: what an underrun held back is passed over too.
  if (int64_t began = p.segmentDacNs.load(); began != 0) {
    // A play kept with the song moved its first frame's time with the
    // synth's latency, as the song's notes moved.
    if (p.clocked.load()) began += stampLatencyNs - p.segmentLatencyNs.load();
    const double due = double(nextStepNs + stampLatencyNs - began) * p.outRate * 1e-9;
    p.skip.store(std::max<int64_t>(0, std::llround(due) - p.segmentFrames.load()));
  }
  p.parked.store(wasParked);
}

int64_t TBackingPlayer::CurrentSample() const {
  return fImpl->playing ? fImpl->playedPos.load() : fImpl->startAt;
}

void TBackingPlayer::SetCurrentSample(int64_t position) {
  TImpl& p = *fImpl;
  position = std::max<int64_t>(0, position);
  if (fKind == TBackingKind::Ogg) {
    if (!p.playing) p.startAt = 0;
    return;
  }
  if (p.samplesCount > 0) position = std::min(position, p.samplesCount);
  if (!p.playing) {
    p.startAt = position;
    return;
  }
  QString error;
  p.Reposition(position, error);  // a failure reaches OnError with the next reports
  p.lastReported = -1;
}

void TBackingPlayer::SetCurrentTime(double seconds) {
  SetCurrentSample(int64_t(std::llround(std::max(0.0, seconds) * fImpl->fileRate)));
}

int64_t TBackingPlayer::SamplesCount() const { return fImpl->samplesCount; }
int TBackingPlayer::FileRate() const { return fImpl->fileRate; }

void TBackingPlayer::DeliverReports() {
  TImpl& p = *fImpl;
  if (!p.open) return;
  const uint32_t gen = p.gen;
  QString error;
  bool failed = false;
  {
    std::lock_guard lk(p.lock);
    if (p.hasError && p.errorGen == gen) {
      failed = true;
      error = p.decodeError;
      p.hasError = false;
    }
  }
  if (failed) {
    p.Halt();
    if (OnError) OnError(error);
    return;
  }
  if (!p.playing) return;
  const bool ended = p.endedGen.load() == gen;
  const int64_t position = p.playedPos.load();
  if (fKind == TBackingKind::Ogg) {
    // One report for every packet played, as the stream's packets pass.
    const int64_t last = p.samplesCount - 1;
    const int64_t reached = ended ? last : std::min(position, last);
    while (p.lastReported < reached) {
      ++p.lastReported;
      if (OnProgress) OnProgress(0, last, p.lastReported);
      if (p.gen != gen) return;
    }
  } else if (position != p.lastReported || ended) {
    p.lastReported = position;
    if (OnProgress) OnProgress(0, p.samplesCount, ended ? p.samplesCount : position);
    if (p.gen != gen) return;
  }
  if (ended) {
    p.Halt();
    p.startAt = 0;
    if (OnStop) OnStop();
  }
}

bool TBackingPlayer::WaitBuffered(int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!fImpl->Buffered()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void TBackingPlayer::Prepare(const TAudioStreamInfo& info) {
  TImpl& p = *fImpl;
  // A stream with no latency of its own is pulled by hand (an offline
  // render): its buffers carry the times they were pulled at, not a DAC's.
  p.clocked.store(info.outputLatency > 0.0);
  if (info.sampleRate <= 0 || info.sampleRate == p.outRate) return;
  const bool wasRunning = p.run.load();
  const bool wasPlaying = p.playing;
  const int64_t position = CurrentSample();
  QString error;
  {
    std::lock_guard lk(p.lock);
    p.outRate = info.sampleRate;
    if (p.media && !p.media->SetOutRate(p.outRate, error)) {
      p.hasError = true;
      p.errorGen = p.gen;
      p.decodeError = error;
    }
  }
  // Sound decoded for the old rate is dropped; the play goes on where it was.
  if (wasPlaying && p.open) {
    p.Reposition(fKind == TBackingKind::File ? position : 0, error);
    p.run.store(wasRunning);
  }
}

bool TBackingPlayer::Render(float* out, int frames, int64_t dacNs, int64_t stampLatencyNs) {
  return fImpl->Render(out, frames, dacNs, stampLatencyNs);
}

}  // namespace cantiva
