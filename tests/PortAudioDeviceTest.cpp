// The real PortAudio output on a device: what a flush or a close leaves of
// the sound already handed to the device. Runs only where the test is given
// a sound server of its own (tests/e2e/device.sh starts one with a null
// sink, whose monitor is the default capture device), so it never plays
// through a user's speakers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "audio/AudioEngine.h"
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
  }
  std::atomic<int64_t> fWave{0}, fTail{0};
};

enum class TEnd { Flush, Close };

class PortAudioDevice : public ::testing::TestWithParam<TEnd> {};

// The wave plays for half a second, then changes to its louder tail for the
// last few milliseconds rendered, and the output is flushed (or closed) at
// once. The device holds 10 ms and more, so the tail is all still in it and
// is not heard. Played out instead (a drain, or a flush that drops nothing),
// the tail would reach the sink.
TEST_P(PortAudioDevice, SoundTheDeviceHoldsIsDropped) {
  if (!std::getenv("CANTIVA_TEST_SOUND_SERVER"))
    GTEST_SKIP() << "no private sound server (tests/e2e/device.sh runs this with one)";
  std::unique_ptr<IAudioBackend> audio = MakePortAudioBackend();
  const QString device = QStringLiteral("default");
  if (!audio->PlaybackDeviceNames().contains(device) || !audio->CaptureDeviceNames().contains(device))
    GTEST_SKIP() << "PortAudio lists no default device";

  THeard heard;
  QString error;
  std::unique_ptr<IAudioStream> capture = audio->OpenCapture(device, {48000, 2, 256}, heard, error);
  ASSERT_TRUE(capture) << error.toStdString();
  ASSERT_TRUE(capture->Start(error)) << error.toStdString();
  TAudioEngine engine(*audio, {48000, 128});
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
  if (GetParam() == TEnd::Flush)
    ASSERT_TRUE(engine.Flush(error)) << error.toStdString();
  else
    engine.Close();
  const int64_t rendered = square.fTailRendered.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  capture->Stop();

  EXPECT_GT(heard.fWave.load(), 48000 / 10) << "the wave was hardly heard at all";
  EXPECT_LT(heard.fTail.load(), rendered / 4) << "rendered " << rendered << " frames of tail, heard "
                                              << heard.fTail.load();
  engine.RemoveSource(square);
}

INSTANTIATE_TEST_SUITE_P(Ends, PortAudioDevice, ::testing::Values(TEnd::Flush, TEnd::Close),
                         [](const auto& info) { return info.param == TEnd::Flush ? "Flush" : "Close"; });

}  // namespace
}  // namespace cantiva
