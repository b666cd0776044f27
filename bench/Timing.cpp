// cantiva-timing: for each case, the lateness of every tick against its ideal
// time (start + k x period, k = 1..N) and the drift after the last tick
// ((t_N - t_1) - (N - 1) x period), printed as
//   case=<name> sched=<how> p50_ms=<x> p99_ms=<x> max_ms=<x> drift_ms=<x>
// Every tick sends a note (on and off) through the virtual MIDI device.
// The timer cases run twice, the timer thread first at normal priority and
// then with real-time scheduling (sched=fifo or rtkit) when the system grants
// it; the sleep loops run on the main thread at normal priority.
// Usage: cantiva-timing [substring]   runs the cases whose name contains it;
//        cantiva-timing long          the step cases over ten minutes of play.
//        cantiva-timing render        a dense song rendered offline on one core,
//                                     printed as realtime_factor=<x>.
// The key-to-sound cases print p50/p99/max of the time from a note injected
// at the MIDI input to its onset at the DAC, live and on the stamped path.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <QFile>
#include <QTextStream>
#include <time.h>

#include "app/Instruments.h"
#include "app/SongSettings.h"
#include "audio/AudioEngine.h"
#include "audio/PlayGraph.h"
#include "audio/SynthOut.h"
#include "generators/BassGen.h"
#include "generators/ChordGen.h"
#include "generators/GenRules.h"
#include "generators/PickGen.h"
#include <atomic>
#include <mutex>
#include <optional>
#include <random>

#include "app/ExternalKeyboard.h"
#include "bench/BenchCommon.h"
#include "audio/AudioEngine.h"
#include "audio/SynthOut.h"
#include "midi/UnitMidiIn.h"
#include "midi/UnitMidiOut.h"
#include "project/BeatSource.h"
#include "sequencer/Tempo.h"
#include "midi/WaveTimer.h"
#include "platform/RealTime.h"
#include "platform/AudioBackend.h"
#include "platform/LiveSend.h"
#include "platform/VirtualMidiIn.h"
#include "platform/VirtualMidiOut.h"
#include "sequencer/UnitPlay.h"

namespace {

using namespace cantiva;
using Clock = std::chrono::steady_clock;

struct TResult {
  std::vector<double> LatenessMs;
  double DriftMs = 0;
  long Behind = 0;  // whole periods the last tick is behind its ideal time
  std::vector<double> StepUs;  // cost of each step, for the step cases
  bool Latency = false;         // a latency case: no drift, no periods
};

struct TCase {
  std::string Name;
  std::function<TResult()> Run;
  bool OnTimerThread = false;  // measured both ways
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Ideal times k x period after start, k = 1..N.
TResult Evaluate(Clock::time_point start, int periodMs, const std::vector<Clock::time_point>& t) {
  TResult r;
  const auto period = std::chrono::milliseconds(periodMs);
  for (size_t k = 0; k < t.size(); ++k)
    r.LatenessMs.push_back(Ms(t[k] - (start + period * long(k + 1))));
  if (t.size() > 1) r.DriftMs = Ms(t.back() - t.front()) - double(periodMs) * double(t.size() - 1);
  // For the timer: the deadlines skipped after stalls of more than a period.
  if (!t.empty()) r.Behind = long(std::floor(r.LatenessMs.back() / periodMs));
  return r;
}

// The virtual device every case sends through, installed as the backend.
struct TMidiRig {
  TVirtualMidiOut Virt{QStringList{QStringLiteral("Virtual Synth")}};
  std::shared_ptr<IKvWinMidiOut> Out;
  explicit TMidiRig(size_t ticks) {
    SetMidiOutBackend(&Virt);
    Out = AcquireMidiOutput(0);
    Virt.Reserve(2 * ticks + 16);
  }
  ~TMidiRig() {
    Out.reset();
    SetMidiOutBackend(nullptr);
  }
  void Note(int k) {
    const uint8_t key = uint8_t(48 + k % 24);
    Out->SendNoteOn(1, key, 100);
    Out->SendNoteOff(1, key, 0);
  }
};

TResult RunTimer(int periodMs, int ticks) {
  TMidiRig rig{size_t(ticks)};
  std::vector<Clock::time_point> times;
  times.reserve(size_t(ticks));
  std::promise<void> done;
  TMultimediaTimer timer("bench");
  timer.SetResolution(uint16_t(periodMs));
  timer.SetInterval(uint16_t(periodMs));
  timer.OnTimer = [&](TMultimediaTimer* sender) {
    times.push_back(Clock::now());
    rig.Note(int(times.size()));
    if (int(times.size()) == ticks) {
      sender->SetEnabled(false);  // inside its own tick: returns at once
      done.set_value();
    }
  };
  const auto start = Clock::now();
  timer.SetEnabled(true);
  done.get_future().wait();
  return Evaluate(start, periodMs, times);
}

TResult RunSleep(int periodMs, int ticks) {
  TMidiRig rig{size_t(ticks)};
  std::vector<Clock::time_point> times;
  times.reserve(size_t(ticks));
  const auto start = Clock::now();
  for (int k = 1; k <= ticks; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
    times.push_back(Clock::now());
    rig.Note(k);
  }
  return Evaluate(start, periodMs, times);
}

// The real step over a grid full of notes, as the step timer runs it.
struct TStepRig final : IPlayHost {
  TMidiRig Midi;
  TMainState State;
  int Tag = 0;
  explicit TStepRig(size_t ticks) : Midi(ticks * 16) {
    State.TrVol.fill(100);
    for (int r = 0; r < 192; ++r)
      for (int c = 0; c < 12; ++c)
        State.StrGrid.SetCells(c, r, c < 4 ? QString::number(48 + (r + c * 7) % 24) : QStringLiteral("1"));
    State.TotCells = 96;  // loop mode: the six bars repeat
  }
  IKvMIDIOut* MidiOut() override { return Midi.Out.get(); }
  int BPMTag() override { return Tag; }
  void SetBPMTag(int t) override { Tag = t; }
  void EnableChordTimer() override {}
  void EnableStopTimer() override {}
  void ShowProgress(int) override {}
  void ResetKeys() override {}
  void ShowPlayKey(uint8_t) override {}
  double Step() {
    const auto t0 = Clock::now();
    {
      std::lock_guard lock(State.FCriticalSection);
      PlayStep(State, *this);
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  }
};

TResult RunStepTimer(int ticks) {
  constexpr int periodMs = 47;  // 160 BPM
  TStepRig rig{size_t(ticks)};
  std::vector<Clock::time_point> times;
  std::vector<double> cost;
  times.reserve(size_t(ticks));
  cost.reserve(size_t(ticks));
  std::promise<void> done;
  TMultimediaTimer timer("bench-step");
  timer.SetResolution(periodMs);
  timer.SetInterval(periodMs);
  timer.OnTimer = [&](TMultimediaTimer* sender) {
    times.push_back(Clock::now());
    cost.push_back(rig.Step());
    if (int(times.size()) == ticks) {
      sender->SetEnabled(false);
      done.set_value();
    }
  };
  const auto start = Clock::now();
  timer.SetEnabled(true);
  done.get_future().wait();
  TResult r = Evaluate(start, periodMs, times);
  r.StepUs = std::move(cost);
  return r;
}

TResult RunStepSleep(int ticks) {
  constexpr int periodMs = 47;
  TStepRig rig{size_t(ticks)};
  std::vector<Clock::time_point> times;
  std::vector<double> cost;
  const auto start = Clock::now();
  for (int k = 1; k <= ticks; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
    times.push_back(Clock::now());
    cost.push_back(rig.Step());
  }
  TResult r = Evaluate(start, periodMs, times);
  r.StepUs = std::move(cost);
  return r;
}

// Watches what the engine plays, after the synth: the time at the DAC of the
// first frame above the threshold once armed, and the last buffer's peak.
class TOnsetWatch final : public IAudioSource {
public:
  void Prepare(const TAudioStreamInfo& info) override { fRate = info.sampleRate; }
  void Render(float* out, int frames, const TAudioBufferTime& time) override {
    float peak = 0;
    for (int i = 0; i < frames; ++i) {
      const float v = std::max(std::fabs(out[2 * i]), std::fabs(out[2 * i + 1]));
      peak = std::max(peak, v);
      if (fArmed.load(std::memory_order_acquire) && v > kThreshold) {
        fArmed = false;
        const auto at = time.dac + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(double(i) / fRate));
        fOnsetNs = at.time_since_epoch().count();
      }
    }
    fPeak = peak;
  }
  void Arm() {
    fOnsetNs = 0;
    fArmed = true;
  }
  int64_t OnsetNs() const { return fOnsetNs; }
  float Peak() const { return fPeak; }
  static constexpr float kThreshold = 0.001f;

private:
  int fRate = 48000;
  std::atomic<bool> fArmed{false};
  std::atomic<int64_t> fOnsetNs{0};
  std::atomic<float> fPeak{0};
};

// key-to-sound: claves played on channel 10 of an external keyboard, through
// the virtual MIDI input's own thread, the routing and the built-in synth on
// the real-time null device; lateness = the onset at the DAC - the injection.
TResult RunKeyToSound(int notes, bool live) {
  TResult r;
  r.Latency = true;
  const QString soundFont = FindGmSoundFont();
  if (soundFont.isEmpty()) {
    std::fprintf(stderr, "key-to-sound: no General MIDI soundfont in /usr/share/sounds/sf2\n");
    return r;
  }
  TNullAudioBackend audio({QStringLiteral("Null Output")}, {});
  audio.SetRealTime(true);
  TAudioEngine engine(audio, {48000, 256});
  TSynthMidiOutBackend synth(engine, soundFont);
  synth.WaitLoaded();  // the first keys are measured
  SetMidiOutBackend(&synth);
  {
    std::shared_ptr<IKvWinMidiOut> out = AcquireMidiOutput(0);
    TOnsetWatch watch;
    engine.AddSource(watch, TAudioStage::AfterPlayTap);  // after the synth
    QString error;
    if (!engine.Open(QStringLiteral("Null Output"), error)) {
      std::fprintf(stderr, "key-to-sound: %s\n", qPrintable(error));
      return r;
    }
    std::optional<bench::TBenchExternalKeyboard> external(std::in_place, *out, live);
    TVirtualMidiIn& keyboard = external->Keyboard();
    std::mt19937 phase(7);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int k = 0; k < notes; ++k) {
      // Wait for silence, then a random part of a buffer period.
      for (int w = 0; w < 100 && watch.Peak() > 5e-5f; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::microseconds(phase() % 5333));
      watch.Arm();
      const auto sent = Clock::now();
      keyboard.Inject(0, {0x99, 75, 100});
      for (int w = 0; w < 400 && watch.OnsetNs() == 0; ++w) std::this_thread::sleep_for(std::chrono::microseconds(500));
      if (const int64_t at = watch.OnsetNs())
        r.LatenessMs.push_back(double(at - sent.time_since_epoch().count()) / 1e6);
      keyboard.Inject(0, {0x89, 75, 0});
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    external.reset();
    engine.Close();
    engine.RemoveSource(watch);
  }
  SetMidiOutBackend(nullptr);
  return r;
}

bool gLong = false;  // "long": ten minutes of play at 160 BPM

std::vector<TCase> Cases() {
  const int stepTicks = gLong ? 12766 : 250;  // the default run stays within 90 s
  return {
      {"timer-1ms", [] { return RunTimer(1, 3000); }, true},
      {"timer-10ms", [] { return RunTimer(10, 1000); }, true},
      {"timer-47ms", [] { return RunTimer(47, 300); }, true},
      {"sleep-1ms", [] { return RunSleep(1, 3000); }},
      {"sleep-10ms", [] { return RunSleep(10, 1000); }},
      {"sleep-47ms", [] { return RunSleep(47, 300); }},
      {"step-160bpm", [=] { return RunStepTimer(stepTicks); }, true},
      {"sleep-step-160bpm", [=] { return RunStepSleep(stepTicks); }},
      {"key-to-sound", [] { return RunKeyToSound(150, true); }},
      {"key-to-sound-stamped", [] { return RunKeyToSound(150, false); }},
  };
}

using bench::Percentile;


// --- render: the cost of the sound itself -------------------------------
// A Song-like grid on the default instruments with all twelve tracks
// filled (melody, picking, chords, bass and a beat), played by the real step
// and strum into the built-in synth (with its limiter) and the engine's mix
// (the backing-file graph and its meter included), pulled from the null
// device as fast as it renders.
struct TRenderHost final : IPlayHost {
  IKvMIDIOut* Out = nullptr;
  int Tag = 0;
  bool Chord = false;
  IKvMIDIOut* MidiOut() override { return Out; }
  int BPMTag() override { return Tag; }
  void SetBPMTag(int t) override { Tag = t; }
  void EnableChordTimer() override { Chord = true; }
  void EnableStopTimer() override {}
  void ShowProgress(int) override {}
  void ResetKeys() override {}
  void ShowPlayKey(uint8_t) override {}
};

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

int RunRender() {
  const QString font = FindGmSoundFont();
  if (font.isEmpty()) {
    std::printf("case=render skipped: no General MIDI soundfont\n");
    return 1;
  }
  constexpr int kRate = 48000, kBuffer = 256;
  constexpr float kBpm = 160.0f;
  const QString device = QStringLiteral("Null Output");
  TNullAudioBackend backend({device}, {});
  TAudioEngine engine(backend, {kRate, kBuffer});
  TPlayGraph graph(engine);
  TSynthMidiOutBackend synth(engine, font);
  synth.WaitLoaded();  // the render starts with the first notes
  SetMidiOutBackend(&synth);
  QString error;
  if (!engine.Open(device, error)) {
    std::printf("case=render failed: %s\n", qPrintable(error));
    return 1;
  }
  std::shared_ptr<IKvMIDIOut> out = AcquireMidiOutput(0);

  TMainState s;
  TSeededRandom rnd(2024);
  const int root1 = DefaultRootIndex + 12;
  s.Root[1] = int16_t(root1);
  s.StrGrid.SetColumn(0, GenerateMelody(rnd, root1, 0, 17, 40));
  CommitTrack(s, 2, 0, GeneratePick(rnd, DefaultRootIndex, 0));
  CommitTrack(s, 3, 0, GenerateChord(rnd, root1, 17));
  CommitTrack(s, 4, 0, GenerateBass(rnd, root1, 0, 17, 40));
  s.TrVol = {0, 126, 63, 63, 126};
  QFile beat(QStringLiteral(CANTIVA_SOURCE_DIR "/resources/beats/BasicFunk.beat"));
  if (!beat.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::printf("case=render failed: no beat source\n");
    return 1;
  }
  const TBeatSource src = ParseBeatSource(QTextStream(&beat).readAll().split(QLatin1Char('\n')));
  for (int track = 5; track <= 12; ++track) {
    s.StrGrid.SetColumn(track - 1, src.Song.Grid.Column(track - 1));
    s.dP[size_t(track)] = uint8_t(src.Song.DrumKey[size_t(track - 5)] + 27);
    s.TrVol[size_t(track)] = int16_t(-src.Song.TrackVol[size_t(track - 1)]);
  }
  s.TotCells = 96;  // loop mode
  for (int ch = 1; ch <= 4; ++ch) out->SendProgramChange(uint8_t(ch), uint8_t(DefaultInstrIndex[size_t(ch - 1)]));

  TRenderHost host;
  host.Out = out.get();
  const int stepFrames = StepPeriod(kBpm) * kRate / 1000;
  const int strumFrames = StrumPeriod(StepPeriod(kBpm)) * kRate / 1000;
  float peak = 0.0f;  // shows that the song really sounded
  const auto pull = [&](int frames) {
    for (int done = 0; done < frames; done += kBuffer)
      for (float v : backend.Render(std::min(kBuffer, frames - done))) peak = std::max(peak, std::fabs(v));
  };
  const int ticks = 192 * 8;  // eight passes of the song
  int64_t frames = 0;
  const double cpu0 = ThreadCpuSeconds();
  const auto wall0 = Clock::now();
  for (int tick = 0; tick < ticks; ++tick) {
    {
      std::lock_guard lock(s.FCriticalSection);
      PlayStep(s, host);
    }
    int left = stepFrames;
    for (int tag = 0; host.Chord && left >= strumFrames;) {
      pull(strumFrames);
      left -= strumFrames;
      std::lock_guard lock(s.FCriticalSection);
      host.Chord = !Chord3Step(s, host, tag);
    }
    pull(left);
    frames += stepFrames;
  }
  const double cpu = ThreadCpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  const double audio = double(frames) / kRate;
  std::printf("case=render realtime_factor=%.1f audio_s=%.1f cpu_s=%.3f wall_s=%.3f peak_dbfs=%.1f\n", audio / cpu,
              audio, cpu, wall, 20.0 * std::log10(std::max(peak, 1e-9f)));
  std::printf("#   render: %d ticks at %.0f BPM, %d-frame buffers at %d Hz, synth %s\n", ticks, double(kBpm), kBuffer,
              kRate, qPrintable(font));
  out.reset();
  SetMidiOutBackend(nullptr);
  engine.Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::string filter = argc > 1 ? argv[1] : "";
  if (filter == "long") {
    gLong = true;
    filter = "step";
  }
  TTimerThread::Instance();  // start the timer thread before any case is timed
  std::printf("# lateness = tick time - (start + k x period); drift = (t_N - t_1) - (N - 1) x period\n");
  for (const auto& c : Cases()) {
    if (!filter.empty() && c.Name.find(filter) == std::string::npos) continue;
    for (const bool realTime : {false, true}) {
      const char* sched = "normal";
      if (c.OnTimerThread) {
        const TRealTimeWay way = TTimerThread::Instance().SetRealTime(realTime);
        if (realTime && way == TRealTimeWay::Normal) {
          std::printf("case=%s sched=unavailable\n", c.Name.c_str());
          break;
        }
        sched = RealTimeWayName(way);
      } else if (realTime) {
        break;
      }
      const TResult r = c.Run();
      const double max = r.LatenessMs.empty()
                             ? 0
                             : *std::max_element(r.LatenessMs.begin(), r.LatenessMs.end());
      if (r.Latency) {
        std::printf("case=%s p50_ms=%.3f p99_ms=%.3f max_ms=%.3f\n", c.Name.c_str(),
                    Percentile(r.LatenessMs, 0.50), Percentile(r.LatenessMs, 0.99), max);
        std::printf("#   %s: %zu notes, injection to onset at the DAC, 256-frame buffers at 48 kHz\n",
                    c.Name.c_str(), r.LatenessMs.size());
        std::fflush(stdout);
        continue;
      }
      std::printf("case=%s sched=%s p50_ms=%.3f p99_ms=%.3f max_ms=%.3f drift_ms=%.3f",
                  c.Name.c_str(), sched, Percentile(r.LatenessMs, 0.50),
                  Percentile(r.LatenessMs, 0.99), max, r.DriftMs);
      if (!r.StepUs.empty())
        std::printf(" step_p50_us=%.1f step_p99_us=%.1f", Percentile(r.StepUs, 0.50),
                    Percentile(r.StepUs, 0.99));
      std::printf("\n");
      std::printf("#   %s (%s): %zu ticks, last tick %ld whole periods behind\n", c.Name.c_str(),
                  sched, r.LatenessMs.size(), r.Behind);
      std::fflush(stdout);
    }
  }
  if (std::string("render").find(filter) != std::string::npos) RunRender();
  return 0;
}
