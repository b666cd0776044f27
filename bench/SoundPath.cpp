// cantiva-sound-path: the sound path as a player hears it, through the
// program's real output (its own stream to the sound server) into the
// default PulseAudio sink, measured at the sink's monitor. Run it through
// tools/key-latency.sh, which starts a private server with a null sink; by
// hand it needs PULSE_SERVER and a default sink whose monitor is
// "<sink>.monitor".
//
//   cantiva-sound-path key [notes] [sink] [idle|play]
//     Claves through the virtual MIDI input and the external keyboard's
//     routing (external), and from the on-screen keys' path (onscreen), each
//     on the live path, into the built-in synth on the real output. Every
//     note follows a reference click played through the same sink on a
//     stream of its own: the note's sound time is the click's sound time
//     (when the click was written plus that stream's latency) plus the
//     distance between the two onsets in the monitor recording. Prints
//       path=<external|onscreen> notes=<n> p50_ms=<x> p99_ms=<x> max_ms=<x>
//     and the output's figures (buffer, latency, measured reach), the time a
//     reopen of the device takes, and the load. With "idle" every note waits
//     until the silent output idles, as the program's does after 10 s: the
//     figures are then those of a first key after a pause. With "play" each
//     path is measured with the song stopped (external, onscreen) and, note by
//     note in turn, while a dense song plays (external-play, onscreen-play):
//     a step every sixteenth at 120 BPM from a timer thread, stamped with
//     each tick's due time as the step clock stamps it: notes on twelve
//     channels, a strum, a controller, and drums on the keys' own channel 10.
//     The song is kept 50 dB and more down (its channels' volume, its drums'
//     velocity) so the keys stand out in the monitor, while it still keeps the
//     output sounding and the synth's queue full of stamped messages.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/ExternalKeyboard.h"
#include "bench/BenchCommon.h"
#include "audio/AudioEngine.h"
#include "audio/SynthOut.h"
#include "midi/UnitMidiIn.h"
#include "midi/UnitMidiOut.h"
#include "platform/AudioBackend.h"
#include "platform/LiveSend.h"
#include "platform/RealTime.h"
#include "platform/TickTime.h"
#include "platform/VirtualMidiIn.h"

using namespace cantiva;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 48000;
constexpr int kRefChunk = 48;  // 1 ms of silence a write keeps the reference stream going

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The monitor of the sink, recorded in stereo 16-bit on a thread of its own.
class TMonitor {
public:
  bool Start(const std::string& source, std::string& error) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = 240 * 4;  // 5 ms: the sink then runs in small blocks
    int err = 0;
    fIn = pa_simple_new(nullptr, "cantiva-sound-path", PA_STREAM_RECORD, source.c_str(), "monitor", &spec,
                        nullptr, &attr, &err);
    if (!fIn) {
      error = pa_strerror(err);
      return false;
    }
    fThread = std::thread([this] {
      std::vector<int16_t> buf(240 * 2);
      while (!fQuit.load()) {
        int err = 0;
        if (pa_simple_read(fIn, buf.data(), buf.size() * 2, &err) < 0) break;
        std::lock_guard lock(fLock);
        fSamples.insert(fSamples.end(), buf.begin(), buf.end());
      }
    });
    return true;
  }
  ~TMonitor() {
    fQuit = true;
    if (fThread.joinable()) fThread.join();
    if (fIn) pa_simple_free(fIn);
  }
  size_t Frames() {
    std::lock_guard lock(fLock);
    return fSamples.size() / 2;
  }
  std::vector<int16_t> Take(size_t fromFrame) {
    std::lock_guard lock(fLock);
    return {fSamples.begin() + std::ptrdiff_t(std::min(fromFrame * 2, fSamples.size())), fSamples.end()};
  }

private:
  pa_simple* fIn = nullptr;
  std::thread fThread;
  std::atomic<bool> fQuit{false};
  std::mutex fLock;
  std::vector<int16_t> fSamples;
};

// The reference stream: silence in 1 ms writes, kept a few ms deep, and on
// request a click in the left channel only (the synth's centred claves are
// alike in both channels, so the click stands alone in left - right).
class TReference {
public:
  bool Start(std::string& error) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = kRefChunk * 4 * 4;  // 4 ms
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    int err = 0;
    fOut = pa_simple_new(nullptr, "cantiva-sound-path", PA_STREAM_PLAYBACK, nullptr, "reference", &spec,
                         nullptr, &attr, &err);
    if (!fOut) {
      error = pa_strerror(err);
      return false;
    }
    fThread = std::thread([this] {
      MakeThreadRealTime(0, kAudioThreadPriority);
      std::vector<int16_t> silence(kRefChunk * 2, 0), click(kRefChunk * 2, 0);
      for (int i = 0; i < kRefChunk; ++i) click[size_t(2 * i)] = i < 24 ? 20000 : 0;
      while (!fQuit.load()) {
        int err = 0;
        if (fWant.exchange(false)) {
          const pa_usec_t latency = pa_simple_get_latency(fOut, &err);
          const auto now = Clock::now();
          pa_simple_write(fOut, click.data(), click.size() * 2, &err);
          fSoundAt.store((now + std::chrono::microseconds(latency)).time_since_epoch().count());
        } else {
          pa_simple_write(fOut, silence.data(), silence.size() * 2, &err);
        }
      }
    });
    return true;
  }
  ~TReference() {
    fQuit = true;
    if (fThread.joinable()) fThread.join();
    if (fOut) pa_simple_free(fOut);
  }
  // Plays a click; returns when it is written, with the time it sounds.
  Clock::time_point Click() {
    fSoundAt = 0;
    fWant = true;
    while (fSoundAt.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return Clock::time_point(Clock::duration(fSoundAt.load()));
  }

private:
  pa_simple* fOut = nullptr;
  std::thread fThread;
  std::atomic<bool> fQuit{false}, fWant{false};
  std::atomic<int64_t> fSoundAt{0};
};

// First frame from `from` on whose value passes threshold.
std::optional<size_t> FirstAbove(const std::vector<int16_t>& s, size_t from, bool diff, int threshold) {
  for (size_t f = from; 2 * f + 1 < s.size(); ++f) {
    const int v = diff ? int(s[2 * f]) - int(s[2 * f + 1]) : int(s[2 * f + 1]);
    if (std::abs(v) > threshold) return f;
  }
  return std::nullopt;
}

struct TFigures {
  std::vector<double> ms;
  int missed = 0;
};

void Print(const char* path, TFigures f) {
  if (f.ms.empty()) {
    std::printf("path=%s notes=0 missed=%d\n", path, f.missed);
    return;
  }
  std::printf("path=%s notes=%zu missed=%d p50_ms=%.2f p99_ms=%.2f max_ms=%.2f\n", path, f.ms.size(), f.missed,
              bench::Percentile(f.ms, 0.5), bench::Percentile(f.ms, 0.99), bench::Percentile(f.ms, 1.0));
}

// A dense song from a timer thread, as the step clock sends one: each tick's
// messages carry its due time. Plays while Playing is set.
class TSong {
public:
  static constexpr auto kStep = std::chrono::microseconds(125'000);  // sixteenths at 120 BPM
  static constexpr auto kStrum = std::chrono::milliseconds(12);

  explicit TSong(IKvMIDIOut& out) : fOut(out) {
    fThread = std::thread([this] { Run(); });
  }
  ~TSong() {
    fQuit = true;
    fThread.join();
  }
  void SetPlaying(bool on) { fPlaying = on; }

private:
  void Tick(Clock::time_point due, const std::function<void()>& send) {
    std::this_thread::sleep_until(due);
    const TTickTime tick(SteadyNs(due));
    send();
  }

  void Run() {
    MakeThreadRealTime(0, kTimerThreadPriority);
    std::mt19937 rng(11);
    std::array<uint8_t, 17> held{};
    for (uint8_t ch = 1; ch <= 16; ++ch)
      if (ch != 10) fOut.SendChannelVolumeChange(ch, 6);
    auto due = Clock::now();
    while (!fQuit.load()) {
      due += kStep;
      if (!fPlaying.load()) {
        Tick(due, [&] {
          for (uint8_t ch = 1; ch <= 12; ++ch)
            if (held[ch] != 0) fOut.SendNoteOff(ch, std::exchange(held[ch], 0), 0);
        });
        continue;
      }
      Tick(due, [&] {
        for (uint8_t ch = 1; ch <= 12; ++ch) {
          if (ch == 10 || ch == 3) continue;
          if (held[ch] != 0) fOut.SendNoteOff(ch, held[ch], 0);
          held[ch] = uint8_t(48 + rng() % 24);
          fOut.SendNoteOn(ch, held[ch], 100);
        }
        fOut.SendNoteOn(10, 36, 1);
        fOut.SendNoteOn(10, 42, 1);
        fOut.SendNoteOff(10, 36, 0);
        fOut.SendNoteOff(10, 42, 0);
        fOut.SendExpressionChange(1, uint8_t(90 + rng() % 37));
      });
      for (int n = 0; n < 4; ++n)
        Tick(due + kStrum * (n + 1), [&] {
          fOut.SendNoteOff(3, uint8_t(55 + 4 * ((n + 3) % 4)), 0);
          fOut.SendNoteOn(3, uint8_t(55 + 4 * n), 90);
        });
    }
  }

  IKvMIDIOut& fOut;
  std::thread fThread;
  std::atomic<bool> fQuit{false}, fPlaying{false};
};

int RunKey(int notes, const std::string& sink, bool idle, bool play) {
  const QString soundFont = FindGmSoundFont();
  if (soundFont.isEmpty()) {
    std::fprintf(stderr, "sound-path: no General MIDI soundfont in /usr/share/sounds/sf2\n");
    return 2;
  }
  std::unique_ptr<IAudioBackend> audio = MakePortAudioBackend();
  const QStringList devices = audio->PlaybackDeviceNames();
  const QString device = devices.contains(QStringLiteral("default")) ? QStringLiteral("default")
                         : devices.isEmpty()                          ? QString()
                                                                      : devices.first();
  if (device.isEmpty()) {
    std::fprintf(stderr, "sound-path: no playback device\n");
    return 2;
  }
  // The program's own output (app/ProgramEntry.cpp): it never rests, it idles.
  TAudioEngine engine(*audio, TAudioEngine::kProgramFormat);
  TSynthMidiOutBackend synth(engine, soundFont);
  synth.WaitLoaded();  // the first notes are measured
  SetMidiOutBackend(&synth);
  int rc = 0;
  {
    std::shared_ptr<IKvWinMidiOut> out = AcquireMidiOutput(0);
    QString error;
    if (!out || !engine.Open(device, error)) {
      std::fprintf(stderr, "sound-path: %s\n", qPrintable(error));
      return 2;
    }
    // A reopen, as the properties dialog's OK does.
    const auto t0 = Clock::now();
    engine.Open(device, error);
    const double reopenMs = Ms(Clock::now() - t0);

    std::string perror;
    TMonitor monitor;
    TReference reference;
    if (!monitor.Start(sink + ".monitor", perror) || !reference.Start(perror)) {
      std::fprintf(stderr, "sound-path: PulseAudio: %s\n", perror.c_str());
      return 2;
    }
    std::optional<bench::TBenchExternalKeyboard> external(std::in_place, *out, true);
    TVirtualMidiIn& keyboard = external->Keyboard();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past a fresh sink's first block

    std::optional<TSong> song;
    if (play) song.emplace(*out);
    std::mt19937 phase(7);
    TFigures figures[4];
    for (int k = 0; k < (play ? 4 : 2) * notes; ++k) {
      const bool external = k % 2 == 0;
      const bool playing = k % 4 >= 2;
      if (song) {
        song->SetPlaying(playing);
        // Past the song's start or its last notes' end.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      if (idle) {
        // A sound server's stream idles after 10 s of silence.
        const auto deadline = Clock::now() + std::chrono::seconds(13);
        while (!engine.Idling() && Clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!engine.Idling()) std::fprintf(stderr, "sound-path: the output did not idle\n");
      }
      const size_t from = monitor.Frames();
      const Clock::time_point clickAt = reference.Click();
      // Anywhere in the song's step, and on any of the 2.67 ms the output's buffers take.
      const auto spread = song ? TSong::kStep : std::chrono::microseconds(2667);
      std::this_thread::sleep_for(std::chrono::milliseconds(80) + std::chrono::microseconds(phase() % spread.count()));
      const auto pressed = Clock::now();
      if (external) {
        keyboard.Inject(0, {0x99, 75, 100});
      } else {
        // As the on-screen key's SendKey, on the UI thread.
        TLiveSend live;
        out->SendNoteOn(10, 75, 100);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (external)
        keyboard.Inject(0, {0x89, 75, 0});
      else
        out->SendNoteOff(10, 75, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const std::vector<int16_t> rec = monitor.Take(from);
      const auto click = FirstAbove(rec, 0, true, 8000);
      const auto note = click ? FirstAbove(rec, *click + 2400, false, 300) : std::nullopt;
      TFigures& f = figures[(external ? 0 : 1) + (playing ? 2 : 0)];
      if (!click || !note) {
        ++f.missed;
        continue;
      }
      const auto soundAt = clickAt + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(double(*note - *click) / kRate));
      f.ms.push_back(Ms(soundAt - pressed));
    }
    song.reset();
    external.reset();
    Print("external", figures[0]);
    Print("onscreen", figures[1]);
    if (play) {
      Print("external-play", figures[2]);
      Print("onscreen-play", figures[3]);
    }
    const TAudioStreamInfo info = engine.StreamInfo();
    std::printf("output: device=%s frames_per_buffer=%d output_latency_ms=%.2f synth_latency_ms=%.2f "
                "late_messages=%lld reopen_ms=%.1f\n",
                qPrintable(device), info.framesPerBuffer, info.outputLatency * 1e3,
                synth.Synth() ? synth.Synth()->Latency() * 1e3 : 0.0,
                synth.Synth() ? (long long)synth.Synth()->LateMessages() : 0LL, reopenMs);
    for (const TFigures& f : figures)
      if (f.missed > 0) rc = 1;
    engine.Close();
  }
  SetMidiOutBackend(nullptr);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "key") {
    const int notes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const std::string sink = argc > 3 ? argv[3] : "probe";
    const std::string how = argc > 4 ? argv[4] : "";
    return RunKey(notes, sink, how == "idle", how == "play");
  }
  std::fprintf(stderr, "usage: cantiva-sound-path key [notes] [sink] [idle|play]\n");
  return 2;
}
