// The real output on a device, straight to the sound server and through
// ALSA: a close drops the sound already handed to the device, and a flush
// (Pause, Stop, a seek) never breaks the sound that plays on. Runs only where the test is given
// a sound server of its own (tests/e2e/device.sh starts one with a null
// sink, whose monitor is the default capture device), so it never plays
// through a user's speakers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/PlayGraph.h"
#include "platform/AudioBackend.h"

namespace cantiva {
namespace {

// A square wave while on: peak 0.5, or 0.9 once the tail is asked for.
// Counts the frames of tail it rendered.
class TSquare final : public IAudioSource {
public:
  void Prepare(const TAudioStreamInfo&) override {}
  void Render(float* out, int frames, const TAudioBufferTime&) override {
    if (!fOn.load()) return;
    const bool tail = fTail.load();
    const float peak = tail ? 0.9f : 0.5f;
    for (int i = 0; i < frames; ++i, ++fPhase) {
      const float v = (fPhase / 24) % 2 == 0 ? peak : -peak;  // 1 kHz at 48 kHz
      out[2 * i] += v;
      out[2 * i + 1] += v;
    }
    if (tail) fTailRendered.fetch_add(frames);
  }
  std::atomic<bool> fOn{false}, fTail{false};
  std::atomic<int64_t> fTailRendered{0};

private:
  int64_t fPhase = 0;  // audio thread
};

// Counts the captured frames of the wave, and of its tail.
class THeard final : public IAudioCapture {
public:
  void CaptureAudio(const float* in, int frames, int channels) override {
    int64_t wave = 0, tail = 0;
    for (int i = 0; i < frames; ++i) {
      const float v = std::fabs(in[size_t(i) * size_t(channels)]);
      wave += v > 0.25f;
      tail += v > 0.7f;
    }
    fWave.fetch_add(wave);
    fTail.fetch_add(tail);
    // The longest run of quiet frames after the wave was first heard.
    for (int i = 0; i < frames; ++i) {
      const bool loud = std::fabs(in[size_t(i) * size_t(channels)]) > 0.25f;
      if (loud) {
        fHeard = true;
        fQuiet = 0;
      } else if (fHeard && ++fQuiet > fLongestQuiet.load()) {
        fLongestQuiet.store(fQuiet);
      }
      // A gap: longer than the square wave's own half-period.
      if (fHeard && fQuiet == 25) fGaps.fetch_add(1);
    }
  }
  // The wave's quiet stretch counts from here on, not its silent start.
  void ForgetQuiet() {
    fLongestQuiet.store(0);
    fGaps.store(0);
  }
  std::atomic<int64_t> fWave{0}, fTail{0};
  std::atomic<int64_t> fLongestQuiet{0}, fGaps{0};

private:
  bool fHeard = false;  // capture thread
  int64_t fQuiet = 0;
};

// Straight to the sound server, or through ALSA's plugin to it.
enum class TPath { Server, Alsa };

struct TOutputRig {
  explicit TOutputRig(TPath path) {
    if (path == TPath::Alsa) setenv("CANTIVA_OUTPUT_THROUGH_ALSA", "1", 1);
    else unsetenv("CANTIVA_OUTPUT_THROUGH_ALSA");
  }
  ~TOutputRig() { unsetenv("CANTIVA_OUTPUT_THROUGH_ALSA"); }
};

class OutputDevice : public ::testing::TestWithParam<TPath> {
protected:
  void SetUp() override {
    if (!std::getenv("CANTIVA_TEST_SOUND_SERVER"))
      GTEST_SKIP() << "no private sound server (tests/e2e/device.sh runs this with one)";
    audio = MakePortAudioBackend();
    if (!audio->PlaybackDeviceNames().contains(device) || !audio->CaptureDeviceNames().contains(device))
      GTEST_SKIP() << "PortAudio lists no default device";
    QString error;
    capture = audio->OpenCapture(device, {48000, 2, 256}, heard, error);
    ASSERT_TRUE(capture) << error.toStdString();
    ASSERT_TRUE(capture->Start(error)) << error.toStdString();
  }
  void TearDown() override {
    if (capture) capture->Stop();
  }
  const QString device = QStringLiteral("default");
  TOutputRig rig{GetParam()};
  std::unique_ptr<IAudioBackend> audio;
  THeard heard;
  std::unique_ptr<IAudioStream> capture;
};

// The wave plays for half a second, then changes to its louder tail for the
// last few milliseconds rendered, and the output is closed at once. The
// device holds 20 ms and more, so the tail is all still in it and is not
// heard. Played out instead (a drain), the tail would reach the sink.
TEST_P(OutputDevice, CloseDropsTheSoundTheDeviceHolds) {
  QString error;
  TAudioEngine engine(*audio, {48000, 256});
  TSquare square;
  engine.AddSource(square, TAudioStage::BeforePlayTap);
  ASSERT_TRUE(engine.Open(device, error)) << error.toStdString();
  // A fresh null sink may sleep through its first long block.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  square.fOn = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  square.fTail = true;
  while (square.fTailRendered.load() < 256) std::this_thread::sleep_for(std::chrono::microseconds(100));
  square.fOn = false;
  engine.Close();
  const int64_t rendered = square.fTailRendered.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));

  EXPECT_GT(heard.fWave.load(), 48000 / 10) << "the wave was hardly heard at all";
  EXPECT_LT(heard.fTail.load(), rendered / 4) << "rendered " << rendered << " frames of tail, heard "
                                              << heard.fTail.load();
  engine.RemoveSource(square);
}

// The program's own output, straight to the server.
class ServerOutput : public OutputDevice {
protected:
  // The sink's monitor into onsets, in place of the fixture's capture;
  // null with the reason when it cannot open or start.
  std::unique_ptr<IAudioStream> Listen(IAudioCapture& onsets, QString& error) {
    if (capture) capture->Stop();
    std::unique_ptr<IAudioStream> listen = audio->OpenCapture(device, {48000, 2, 256}, onsets, error);
    if (listen && !listen->Start(error)) listen.reset();
    return listen;
  }
};

// A flush (Pause, Stop, a seek, a Close of the backing file) while the
// synth's sound plays after the players: twenty of them leave no gap in it.
// A stream restarted for each would drop 8 ms and more every time. (Through
// ALSA's plugin an underrun alone drops 100 ms on a loaded machine.)
TEST_P(ServerOutput, AFlushNeverBreaksTheSound) {
  QString error;
  TAudioEngine engine(*audio, {48000, 256});
  TPlayGraph graph(engine);
  TSquare square;
  engine.AddSource(square, TAudioStage::AfterPlayTap);
  ASSERT_TRUE(engine.Open(device, error)) << error.toStdString();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  square.fOn = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  heard.ForgetQuiet();
  for (int i = 0; i < 20; ++i) {
    graph.Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const int64_t quiet = heard.fLongestQuiet.load(), gaps = heard.fGaps.load();
  square.fOn = false;
  engine.Close();
  engine.RemoveSource(square);
  // A restart would break the sound at every flush; a loaded machine may
  // leave an underrun or two of its own.
  EXPECT_LE(gaps, 3) << gaps << " gaps, the longest " << quiet << " frames";
}

// What the server holds queued of the program's stream, in microseconds, as
// pactl reports it: -1 when the stream is not listed.
int64_t QueuedByTheServer() {
  FILE* p = popen("pactl list sink-inputs 2>/dev/null", "r");
  if (!p) return -1;
  std::string text;
  char line[512];
  while (fgets(line, sizeof line, p)) text += line;
  pclose(p);
  int64_t queued = -1;
  size_t at = 0;
  while ((at = text.find("Sink Input #", at)) != std::string::npos) {
    const size_t end = std::min(text.find("Sink Input #", at + 1), text.size());
    const std::string block = text.substr(at, end - at);
    const size_t buffer = block.find("Buffer Latency: ");
    if (block.find("application.name = \"Cantiva\"") != std::string::npos && buffer != std::string::npos)
      queued = std::atoll(block.c_str() + buffer + 16);
    at = end;
  }
  return queued;
}

// The server's answers come late under load (its main thread runs at normal
// priority), so nearly the whole buffer must wait in its queue to cover
// them.
TEST_P(ServerOutput, TheServerQueuesNearlyTheWholeBuffer) {
  QString error;
  TAudioEngine engine(*audio, TAudioEngine::kProgramFormat);
  TSquare square;
  engine.AddSource(square, TAudioStage::AfterPlayTap);
  ASSERT_TRUE(engine.Open(device, error)) << error.toStdString();
  square.fOn = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int64_t most = -1;
  for (int i = 0; i < 10; ++i) {
    most = std::max(most, QueuedByTheServer());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  square.fOn = false;
  engine.Close();
  engine.RemoveSource(square);
  ASSERT_GE(most, 0) << "pactl does not list the stream";
  // The stream asks for 20 ms in all; the sink's share left 14.7 of them.
  EXPECT_GE(most, 17'000) << "the server queued at most " << most * 1e-3 << " ms of the stream's 20 ms";
}

// Clicks at the steady-clock times asked for, placed in the output by each
// buffer's DAC time, as the synth places a stamped note.
class TClicks final : public IAudioSource {
public:
  void Prepare(const TAudioStreamInfo& info) override { fRate = info.sampleRate; }
  void Render(float* out, int frames, const TAudioBufferTime& time) override {
    const int64_t at = fAtNs.load();
    if (at == 0) return;
    const int64_t first = SteadyNs(time.dac);
    for (int i = 0; i < frames; ++i) {
      const int64_t t = first + int64_t(i) * 1'000'000'000 / fRate;
      if (t >= at && t < at + 5'000'000) out[2 * i] = out[2 * i + 1] = 0.8f;
    }
    if (first + int64_t(frames) * 1'000'000'000 / fRate >= at + 5'000'000) fPlayedNs.store(at);
  }
  // A click asked for and not yet played keeps the output awake, as the
  // synth's waiting messages do.
  bool Busy() const override { return fAtNs.load() != fPlayedNs.load(); }
  std::atomic<int64_t> fAtNs{0};

private:
  int fRate = 48000;
  std::atomic<int64_t> fPlayedNs{0};
};

// The capture frames at which loud sound begins after a quiet stretch.
class TOnsets final : public IAudioCapture {
public:
  void CaptureAudio(const float* in, int frames, int channels) override {
    for (int i = 0; i < frames; ++i, ++fFrame) {
      if (std::fabs(in[size_t(i) * size_t(channels)]) > 0.5f) {
        if (fQuiet > 4800) {
          std::lock_guard lock(fLock);
          fOnsets.push_back(fFrame);
        }
        fQuiet = 0;
      } else {
        ++fQuiet;
      }
    }
  }
  std::vector<int64_t> Onsets() {
    std::lock_guard lock(fLock);
    return fOnsets;
  }

private:
  int64_t fFrame = 0, fQuiet = 1'000'000;  // capture thread
  std::mutex fLock;
  std::vector<int64_t> fOnsets;
};

// After long silence the output idles; the first sound after it lands where
// it would on a running output: the interval to a click 2 s later, on the
// running output, is the interval asked for.
TEST_P(ServerOutput, TheFirstSoundAfterIdlingIsOnTime) {
  TOnsets onsets;
  QString error;
  std::unique_ptr<IAudioStream> listen = Listen(onsets, error);
  ASSERT_TRUE(listen) << error.toStdString();
  TAudioEngine engine(*audio, {48000, 256});
  TClicks clicks;
  engine.AddSource(clicks, TAudioStage::AfterPlayTap);
  ASSERT_TRUE(engine.Open(device, error)) << error.toStdString();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!engine.Idling() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(engine.Idling()) << "the silent output did not idle";

  const int64_t lead = 60'000'000;  // as a note's stamp latency, and then some
  const int64_t first = SteadyNs(std::chrono::steady_clock::now()) + lead;
  clicks.fAtNs = first;
  engine.Wake();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  const int64_t second = SteadyNs(std::chrono::steady_clock::now()) + lead;
  clicks.fAtNs = second;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  listen->Stop();
  engine.Close();
  engine.RemoveSource(clicks);

  const std::vector<int64_t> heard = onsets.Onsets();
  ASSERT_EQ(heard.size(), 2u);
  const double asked = double(second - first) * 1e-6;
  const double got = double(heard[1] - heard[0]) * 1000.0 / 48000;
  EXPECT_NEAR(got, asked, 10.0) << "the first click after idling was " << asked - got << " ms late";
}

// A sound sent just as the silent output idles, after its last render and
// before it turns to long buffers, still wakes it: the output plays it and
// stays awake, where it would have idled with the sound waiting behind.
TEST_P(ServerOutput, ASoundSentAsTheOutputIdlesWakesIt) {
  TOnsets onsets;
  QString error;
  std::unique_ptr<IAudioStream> listen = Listen(onsets, error);
  ASSERT_TRUE(listen) << error.toStdString();
  TAudioEngine engine(*audio, {48000, 256});
  TClicks clicks;
  engine.AddSource(clicks, TAudioStage::AfterPlayTap);
  struct TSeam {
    TAudioEngine* engine;
    TClicks* clicks;
    std::atomic<bool> fired{false};
  } seam{&engine, &clicks};
  engine.SetIdleSeam(
      [](void* user) {
        auto* s = static_cast<TSeam*>(user);
        if (s->fired.exchange(true)) return;
        s->clicks->fAtNs = SteadyNs(std::chrono::steady_clock::now()) + 60'000'000;
        s->engine->Wake();
      },
      &seam);
  ASSERT_TRUE(engine.Open(device, error)) << error.toStdString();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!seam.fired.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(seam.fired.load()) << "the silent output never came to idle";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(engine.Idling()) << "the output idled with a sound waiting";
  listen->Stop();
  engine.SetIdleSeam(nullptr, nullptr);
  engine.Close();
  engine.RemoveSource(clicks);
  EXPECT_EQ(onsets.Onsets().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Paths, OutputDevice, ::testing::Values(TPath::Server, TPath::Alsa),
                         [](const auto& info) { return info.param == TPath::Server ? "Server" : "Alsa"; });
INSTANTIATE_TEST_SUITE_P(Paths, ServerOutput, ::testing::Values(TPath::Server),
                         [](const auto&) { return "Server"; });

}  // namespace
}  // namespace cantiva
