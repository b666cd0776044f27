#include "audio/SynthOut.h"

#include <fluidsynth.h>
#include <omp.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "audio/AudioEngine.h"
#include "platform/LiveSend.h"
#include "platform/TickTime.h"

namespace cantiva {

const char* const kSynthDeviceName = "Built-in synth";

namespace {

constexpr size_t kQueueCapacity = 16384;
constexpr size_t kLiveQueueCapacity = 4096;  // keys only
constexpr int kBlock = 64;                 // FluidSynth renders in blocks of this many frames
constexpr double kLatencyMargin = 0.002;   // for callbacks that come a little late
constexpr int64_t kReachMarginNs = 1'000'000;    // over a measured reach: the noise of its figures
// What a step up adds over the reach. Through a sound server's ALSA plugin the
// callbacks come a quarter of a millisecond a second further ahead of the held
// sample clock until the server catches up, so the reach creeps; this much
// lets half a minute pass between steps. A sequence takes it anew as it starts.
constexpr int64_t kReachHeadroomNs = 8'000'000;
constexpr float kProbePeak = 1.25f;       // +2 dBFS before the limiter, see Calibrate
// Below this (-120 dBFS) a buffer is silence; after this many frames of it
// with no voice left the synth idles.
constexpr float kSilenceFloor = 1e-6f;
constexpr int64_t kSilentBeforeIdle = 4096;

int64_t NowNs() { return SteadyNs(std::chrono::steady_clock::now()); }
// A message's stamp: when it was sent, or, from a timer tick (the step clock's,
// a strum's), when that tick was due.
int64_t StampNs() {
  const int64_t due = TTickTime::DueNs();
  return due != 0 ? due : NowNs();
}

class TSynthPort final : public IMidiOutPort {
public:
  explicit TSynthPort(std::shared_ptr<TSynthOut> synth) : fSynth(std::move(synth)) {}
  int ShortMsg(uint32_t packed) override { return fSynth->Send(packed); }
  int LongMsg(const uint8_t* data, size_t count) override { return fSynth->SendLong(data, count); }
  int GetVolume(uint32_t&) override { return kSynthNoVolume; }
  int SetVolume(uint32_t) override { return kSynthNoVolume; }
  bool Loading() override { return !fSynth->Loaded(); }
  int LoadResult() override { return fSynth->Loaded() && !fSynth->Ready() ? kSynthLoadFailed : 0; }

private:
  std::shared_ptr<TSynthOut> fSynth;
};

}  // namespace

QString FindGmSoundFont(const QString& dir) {
  const QDir d(dir);
  for (const char* name : {"FluidR3_GM.sf2", "TimGM6mb.sf2", "default-GM.sf2"}) {
    const QFileInfo fi(d.filePath(QString::fromLatin1(name)));
    if (fi.isFile() && fi.isReadable()) return fi.filePath();
  }
  const QFileInfoList rest =
      d.entryInfoList({QStringLiteral("*.sf2")}, QDir::Files | QDir::Readable, QDir::Name);
  return rest.isEmpty() ? QString() : rest.first().filePath();
}

QString SynthErrorText(int code) {
  switch (code) {
    case kSynthQueueFull:
      return QStringLiteral("The built-in synth is not playing and cannot take more messages.");
    case kSynthBadMessage:
      return QStringLiteral("The built-in synth was given a message without a status byte.");
    case kSynthNoVolume:
      return QStringLiteral("The built-in synth has no volume control.");
    case kSynthLoadFailed:
      return QStringLiteral("The built-in synth could not load its soundfont.");
    case kSynthBadDeviceId:
      return QStringLiteral("The built-in synth has no device of that number.");
    case kSynthMessageTooLong:
      return QStringLiteral("The message is too long for the built-in synth.");
    default:
      return QString();
  }
}

TSynthOut::TSynthOut() : fQueue(kQueueCapacity), fLiveQueue(kLiveQueueCapacity) {}

TSynthOut::~TSynthOut() {
  if (fSynth) delete_fluid_synth(fSynth);
  if (fSettings) delete_fluid_settings(fSettings);
}

bool TSynthOut::Load(const QString& soundFont, int sampleRate, QString& error) {
  if (Loaded()) {
    if (!Ready()) error = QStringLiteral("The soundfont \"%1\" could not be loaded.").arg(soundFont);
    return Ready();
  }
  // FluidSynth would print its warnings (a voice it could not allocate) on
  // the audio thread; errors, which only loading raises, still go to stderr.
  for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
  fSampleRate = sampleRate;
  fSettings = new_fluid_settings();
  fluid_settings_setnum(fSettings, "synth.sample-rate", sampleRate);
  fluid_settings_setnum(fSettings, "synth.gain", fGain);
  fSynth = new_fluid_synth(fSettings);
  if (!fSynth || fluid_synth_sfload(fSynth, QFile::encodeName(soundFont).constData(), 1) == FLUID_FAILED) {
    error = QStringLiteral("The soundfont \"%1\" could not be loaded.").arg(soundFont);
    if (fSynth) delete_fluid_synth(fSynth);
    delete_fluid_settings(fSettings);
    fSynth = nullptr;
    fSettings = nullptr;
    fState.store(TState::Failed, std::memory_order_release);
    return false;
  }
  fLimiter.SetSampleRate(sampleRate);
  Calibrate();
  std::lock_guard lock(fPrepareLock);
  if (fPreparedRate != 0) UseSampleRate(fPreparedRate);
  ApplyKept();
  fState.store(TState::Ready, std::memory_order_release);
  return true;
}

// What was sent while the soundfont loaded, or while the output was away,
// applies at once: the channels' set-up (programs, controllers, pitch) holds,
// but a note on would sound late, in a burst with the others, so it is left
// out. Nothing renders meanwhile: the caller is the queue's one consumer.
void TSynthOut::ApplyKept() {
  for (;;) {
    const TEvent* stamped = fQueue.Peek();
    const TEvent* live = fLiveQueue.Peek();
    if (!stamped && !live) break;
    const bool fromLive = live && (!stamped || live->order < stamped->order);
    const TEvent& ev = fromLive ? *live : *stamped;
    const bool noteOn = ev.longSlot < 0 && (ev.packed & 0xF0) == 0x90 && (ev.packed & 0x7F0000) != 0;
    if (!noteOn) Apply(ev);
    (fromLive ? fLiveQueue : fQueue).Pop();
  }
}

// The output was away. The voices that sounded as it went would sound on
// where they stopped; what was sent meanwhile is applied as after a load,
// which frees the queue's slots and its long messages' too.
void TSynthOut::DropWaiting() {
  if (!Ready()) return;  // a load under way applies what it kept as it ends
  ApplyKept();
  // Nothing rendered since the last cut: no voice can have started.
  if (fRendered == fCutAt) return;
  // The voices are cut and their reverb is rendered out here, unheard, in
  // whole blocks, so its tail does not start the new output.
  for (int ch = 0; ch < 16; ++ch) fluid_synth_all_sounds_off(fSynth, ch);
  std::vector<float> buf(size_t(kBlock) * kAudioChannels);
  int64_t quiet = 0;
  for (int64_t done = 0; done < 2 * int64_t(fSampleRate) && quiet < kSilentBeforeIdle; done += kBlock) {
    fluid_synth_write_float(fSynth, kBlock, buf.data(), 0, 2, buf.data(), 1, 2);
    fRendered += kBlock;
    const bool silent = std::all_of(buf.begin(), buf.end(), [](float v) { return std::fabs(v) < kSilenceFloor; });
    quiet = silent ? quiet + kBlock : 0;
  }
  fLimiter.Reset();
  fSilentFrames = 0;
  fCutAt = fRendered;
}

void TSynthOut::UseSampleRate(int rate) {
  if (rate != fSampleRate) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    fluid_synth_set_sample_rate(fSynth, float(rate));
#pragma GCC diagnostic pop
    fLimiter.SetSampleRate(rate);
  }
  fSampleRate = rate;
}

// Level rule: one step of a dense song on the default instruments (a melody
// note, a picked note, a triad, a bass note, kick, hi-hat, side stick and
// crash at velocity 126) peaks at +2 dBFS before the limiter, whatever the
// soundfont; songs at their own volumes then peak between -6 and -1 dBFS and
// average near -17 dBFS, as finished music does. Steps as dense as that, and
// unisons stacked across channels, meet the limiter at -1 dBFS, which keeps
// them from clipping.
void TSynthOut::Calibrate() {
  const int programs[4] = {1, 25, 24, 33};
  for (int ch = 0; ch < 4; ++ch) fluid_synth_program_change(fSynth, ch, programs[ch]);
  fluid_synth_noteon(fSynth, 0, 72, 126);
  fluid_synth_noteon(fSynth, 1, 60, 126);
  for (int key : {55, 59, 62}) fluid_synth_noteon(fSynth, 2, key, 126);
  fluid_synth_noteon(fSynth, 3, 36, 126);
  for (int key : {35, 42, 37, 49}) fluid_synth_noteon(fSynth, 9, key, 126);
  std::vector<float> buf(size_t(fSampleRate) * kAudioChannels);
  fluid_synth_write_float(fSynth, fSampleRate, buf.data(), 0, 2, buf.data(), 1, 2);
  float peak = 0.0f;
  for (float v : buf) peak = std::max(peak, std::fabs(v));
  if (peak > 0.0f) {
    fGain = std::clamp(fGain * kProbePeak / peak, 0.02f, 2.0f);
    fluid_synth_set_gain(fSynth, fGain);
  }
  // Back to the power-on state. A reset alone only releases the voices, so
  // they are cut first, and a block is rendered for the cut to take effect.
  for (int ch = 0; ch < 16; ++ch) fluid_synth_all_sounds_off(fSynth, ch);
  fluid_synth_write_float(fSynth, kBlock, buf.data(), 0, 2, buf.data(), 1, 2);
  fluid_synth_system_reset(fSynth);
  fluid_synth_write_float(fSynth, fSampleRate, buf.data(), 0, 2, buf.data(), 1, 2);
  fRendered += 2 * int64_t(fSampleRate) + kBlock;
  // Its blocks then begin on the output's buffer starts at any rate, as
  // SynthHeardFrame counts them.
  if (const int pad = int((kBlock - fRendered % kBlock) % kBlock); pad > 0) {
    fluid_synth_write_float(fSynth, pad, buf.data(), 0, 2, buf.data(), 1, 2);
    fRendered += pad;
  }
}

void TSynthOut::Prepare(const TAudioStreamInfo& info) {
  {
    // A load under way takes the rate as it ends.
    std::lock_guard lock(fPrepareLock);
    fPreparedRate = info.sampleRate;
    if (Ready()) UseSampleRate(info.sampleRate);
  }
  // A message sent just after one callback waits a period for the next, whose
  // buffer reaches the DAC the output latency after it.
  const double latency =
      info.outputLatency + double(info.framesPerBuffer) / std::max(info.sampleRate, 1) + kLatencyMargin;
  fLatencyNs.store(std::llround(latency * 1e9), std::memory_order_relaxed);
  fScratch.assign(size_t(std::max(info.framesPerBuffer, kBlock)) * kAudioChannels, 0.0f);
}

void TSynthOut::SetWakes(TAudioEngine* engine) {
  if (TAudioEngine* old = fWakes.exchange(engine, std::memory_order_acq_rel); old && old != engine)
    old->SetStampLatency(0);
  if (engine) engine->SetStampLatency(fLatencyNs.load(std::memory_order_relaxed));
}

int64_t SynthHeardFrame(int64_t stampNs, int64_t latencyNs, int64_t dacNs, int sampleRate, int frames) {
  const double offset = double(stampNs + latencyNs - dacNs) * sampleRate * 1e-9;
  if (offset >= frames) return -1;
  // As Render places it: the nearest block boundary, or at once when late.
  const int64_t target = std::llround(offset);
  const int64_t block = int64_t(std::floor(double(target + kBlock / 2) / kBlock)) * kBlock;
  if (block >= frames) return -1;
  return std::max<int64_t>(block, 0) + TPeakLimiter::kDelay;
}

int TSynthOut::Send(uint32_t packed) {
  if ((packed & 0x80) == 0) return kSynthBadMessage;
  if (fState.load(std::memory_order_acquire) == TState::Failed) return 0;  // said once, by LoadResult
  // A live note carries no stamp: it sounds with the next buffer, in a queue
  // of its own, so no stamped message waiting for its time holds it up.
  const bool live = TLiveSend::Active();
  const TEvent ev{live ? 0 : StampNs(), fSent.fetch_add(1, std::memory_order_relaxed) + 1, packed, -1};
  if (!(live ? fLiveQueue : fQueue).TryPush(ev)) return kSynthQueueFull;
  WakeOutput();
  return 0;
}

void TSynthOut::WakeOutput() {
  if (TAudioEngine* engine = fWakes.load(std::memory_order_acquire)) engine->Wake();
}

int TSynthOut::SendLong(const uint8_t* data, size_t count) {
  if (count == 0) return 0;
  if (count > TLongSlot().data.size()) return kSynthMessageTooLong;
  if (fState.load(std::memory_order_acquire) == TState::Failed) return 0;
  const int64_t stamp = StampNs();
  for (size_t i = 0; i < fLong.size(); ++i) {
    bool expected = false;
    if (!fLong[i].busy.compare_exchange_strong(expected, true, std::memory_order_acquire)) continue;
    std::memcpy(fLong[i].data.data(), data, count);
    fLong[i].size = uint32_t(count);
    if (fQueue.TryPush({stamp, fSent.fetch_add(1, std::memory_order_relaxed) + 1, 0, int32_t(i)})) {
      WakeOutput();
      return 0;
    }
    fLong[i].busy.store(false, std::memory_order_release);
    return kSynthQueueFull;
  }
  return kSynthQueueFull;
}

void TSynthOut::Apply(const TEvent& ev) {
  if (ev.longSlot >= 0) {
    TLongSlot& slot = fLong[size_t(ev.longSlot)];
    const uint8_t* d = slot.data.data();
    if (slot.size >= 2 && d[0] == 0xF0 && d[slot.size - 1] == 0xF7)
      fluid_synth_sysex(fSynth, reinterpret_cast<const char*>(d + 1), int(slot.size - 2), nullptr, nullptr,
                        nullptr, 0);
    slot.busy.store(false, std::memory_order_release);
    return;
  }
  const int status = int(ev.packed & 0xFF);
  const int d1 = int((ev.packed >> 8) & 0xFF);
  const int d2 = int((ev.packed >> 16) & 0xFF);
  const int ch = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(fSynth, ch, d1); break;
    case 0x90: fluid_synth_noteon(fSynth, ch, d1, d2); break;  // velocity 0 is a note off
    case 0xA0: fluid_synth_key_pressure(fSynth, ch, d1, d2); break;
    case 0xB0: fluid_synth_cc(fSynth, ch, d1, d2); break;
    case 0xC0: fluid_synth_program_change(fSynth, ch, d1); break;
    case 0xD0: fluid_synth_channel_pressure(fSynth, ch, d1); break;
    case 0xE0: fluid_synth_pitch_bend(fSynth, ch, d1 | (d2 << 7)); break;
    default:
      if (status == 0xFF) fluid_synth_system_reset(fSynth);  // other system messages mean nothing here
      break;
  }
}

void TSynthOut::ApplyLive(const TEvent& ev) {
  if (ev.longSlot < 0 && (ev.packed & 0xF0) == 0x90 && (ev.packed & 0x7F0000) != 0)
    fLiveNoteOn[ev.packed & 0x0F][(ev.packed >> 8) & 0x7F] = ev.order;
  Apply(ev);
}

// A live note on overtakes the stamped messages sent before it that are not
// yet due. Those that would end or restart its key (the song's note off or
// note on for that channel and key, or its All Notes Off on the channel)
// came before it in the order sent, so they leave its key alone: the key a
// player holds is not cut by a step sent a moment before it was pressed.
// The key's note on has taken the song's note on that key over already.
// Other messages, a controller or a program, apply at their time. A key's
// note off that overtakes the song's note on for its key leaves that note,
// the song's own, to sound.
void TSynthOut::ApplyStamped(const TEvent& ev) {
  const int kind = int(ev.packed & 0xF0), ch = int(ev.packed & 0x0F), d1 = int((ev.packed >> 8) & 0x7F);
  const std::array<uint64_t, 128>& keys = fLiveNoteOn[size_t(ch)];
  const auto taken = [&](uint64_t liveOn) { return liveOn > ev.order; };
  if (ev.longSlot < 0 && (kind == 0x80 || kind == 0x90) && taken(keys[size_t(d1)])) return;
  if (ev.longSlot < 0 && kind == 0xB0 && d1 == 123 && std::any_of(keys.begin(), keys.end(), taken)) {
    for (int key = 0; key < 128; ++key)
      if (!taken(keys[size_t(key)])) fluid_synth_noteoff(fSynth, ch, key);
    return;
  }
  Apply(ev);
}

void TSynthOut::Synthesize(int frames) {
  fluid_synth_write_float(fSynth, frames, fScratch.data(), fScratchUsed * 2, 2, fScratch.data(),
                          fScratchUsed * 2 + 1, 2);
  fScratchUsed += frames;
  fRendered += frames;
}

void TSynthOut::Render(float* out, int frames, const TAudioBufferTime& time) {
  if (!Ready()) return;  // the soundfont still loads, or could not be loaded
  const int capacity = int(fScratch.size() / kAudioChannels);
  if (frames > capacity) {  // the engine keeps to the prepared size; be safe anyway
    const double period = double(capacity) / fSampleRate;
    for (int done = 0; done < frames; done += capacity) {
      const auto offset = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(period * (done / capacity)));
      Render(out + size_t(done) * kAudioChannels, std::min(capacity, frames - done),
             {time.current, time.dac + offset, time.reach});
    }
    return;
  }
  const bool stamped = fTiming.load(std::memory_order_relaxed) == TTiming::Stamped;
  const int64_t dacNs = SteadyNs(time.dac);
  int64_t latencyNs = fLatencyNs.load(std::memory_order_relaxed);
  // It grows in steps with headroom, seldom, rather than creeping after
  // every new largest figure: each step moves the beat once. Before a
  // sequence's first note the step is heard by nobody, so it takes the whole
  // headroom then.
  const bool starts = fSequenceStarts.exchange(false, std::memory_order_relaxed);
  if (const int64_t reach = time.reach.count();
      reach > 0 && (reach + kReachMarginNs > latencyNs || (starts && reach + kReachHeadroomNs > latencyNs))) {
    latencyNs = reach + kReachHeadroomNs;
    fLatencyNs.store(latencyNs, std::memory_order_relaxed);
  }
  if (TAudioEngine* engine = fWakes.load(std::memory_order_acquire)) engine->SetStampLatency(latencyNs);
  // With no voice, nothing waiting and the last sound died away, FluidSynth
  // would only render silence: the output plays on without it, and its own
  // time stands still with the frames it did not render.
  if (fQueue.Peek() == nullptr && fLiveQueue.Peek() == nullptr && fSilentFrames >= kSilentBeforeIdle &&
      fluid_synth_get_active_voice_count(fSynth) == 0)
    return;
  const int64_t start = fRendered;
  fScratchUsed = 0;
  // Where from fScratchUsed on a stamped message starts, -1 in a later buffer;
  // late when its block has passed (one on this buffer's first frame is in
  // its place).
  const auto place = [&](const TEvent& ev, bool& late) -> int64_t {
    late = false;
    if (!stamped) return fScratchUsed;
    const double offset = double(ev.time + latencyNs - dacNs) * fSampleRate * 1e-9;
    if (offset >= frames) return -1;  // a later buffer's, and so is everything after it
    // The nearest block boundary: FluidSynth starts events only there.
    const int64_t target = start + std::llround(offset);
    const int64_t block = (target + kBlock / 2) / kBlock * kBlock;
    late = block < start;
    if (offset <= fScratchUsed) return fScratchUsed;
    return block - start >= frames ? -1 : std::max<int64_t>(fScratchUsed, block - start);
  };
  const auto applyStamped = [&](const TEvent& ev, bool late) {
    if (late) fLate.fetch_add(1, std::memory_order_relaxed);
    ApplyStamped(ev);
    fQueue.Pop();
  };
  // Live messages start on the first frame, in the order sent, with the
  // stamped ones due there that were sent before them.
  while (const TEvent* live = fLiveQueue.Peek()) {
    bool late = false;
    if (const TEvent* ev = fQueue.Peek(); ev && ev->order < live->order && place(*ev, late) == 0) {
      applyStamped(*ev, late);
      continue;
    }
    ApplyLive(*live);
    fLiveQueue.Pop();
  }
  while (const TEvent* ev = fQueue.Peek()) {
    bool late = false;
    const int64_t at = place(*ev, late);
    if (at < 0) break;
    if (at > fScratchUsed) Synthesize(int(at - fScratchUsed));
    applyStamped(*ev, late);
  }
  if (fScratchUsed < frames) Synthesize(frames - fScratchUsed);
  fLimiter.Process(fScratch.data(), frames);
  const float* s = fScratch.data();
  bool silent = true;
  for (size_t i = 0, n = size_t(frames) * kAudioChannels; i < n; ++i) {
    out[i] += s[i];
    silent = silent && std::fabs(s[i]) < kSilenceFloor;
  }
  fSilentFrames = silent ? fSilentFrames + frames : 0;
}

TSynthMidiOutBackend::TSynthMidiOutBackend(TAudioEngine& engine, QString soundFont)
    : fEngine(engine), fSoundFont(std::move(soundFont)) {
  if (fSoundFont.isEmpty()) return;
  fSynth = std::make_shared<TSynthOut>();
  fLoading = std::async(std::launch::async,
                        [synth = fSynth, font = fSoundFont, rate = fEngine.StreamInfo().sampleRate] {
                          // FluidSynth loads samples with OpenMP tasks, whose idle workers spin
                          // on every core; the window being built beside it needs those cores more.
                          omp_set_num_threads(1);
                          QString error;
                          synth->Load(font, rate, error);
                        });
}

TSynthMidiOutBackend::~TSynthMidiOutBackend() {
  if (fLoading.valid()) fLoading.wait();
  if (!fOpened) return;
  fSynth->SetWakes(nullptr);
  fEngine.RemoveSource(*fSynth);
}

bool TSynthMidiOutBackend::WaitLoaded() {
  if (fLoading.valid()) fLoading.wait();
  return fSynth && fSynth->Ready();
}

int TSynthMidiOutBackend::GetDevCaps(int id, TMidiOutCaps& caps) {
  if (id != 0 || !fSynth) return kSynthBadDeviceId;
  caps.ProductName = QString::fromLatin1(kSynthDeviceName);
  caps.SupportsVolume = false;
  return 0;
}

int TSynthMidiOutBackend::Open(int id, std::unique_ptr<IMidiOutPort>& port) {
  if (id != 0 || !fSynth) return kSynthBadDeviceId;
  // A load that failed is said here; one under way is not waited for: the
  // synth keeps what it is sent until it is ready.
  if (fSynth->Loaded() && !fSynth->Ready()) return kSynthLoadFailed;
  if (!fOpened) {
    fEngine.AddSource(*fSynth, TAudioStage::AfterPlayTap);
    fSynth->SetWakes(&fEngine);
    fOpened = true;
  }
  port = std::make_unique<TSynthPort>(fSynth);
  return 0;
}

}  // namespace cantiva
