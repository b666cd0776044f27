#include "audio/AudioEngine.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "tests/AudioFixtures.h"

namespace cantiva {
namespace {

using namespace std::chrono;

// Adds a constant to every sample and notes what it was asked for.
class TConstSource final : public IAudioSource {
public:
  explicit TConstSource(float value, microseconds renderTime = {}) : fValue(value), fRenderTime(renderTime) {}
  void Prepare(const TAudioStreamInfo& info) override {
    std::lock_guard lock(fLock);
    fPrepared.push_back(info);
  }
  void Render(float* out, int frames, const TAudioBufferTime& time) override {
    fInRender = true;
    if (fRenderTime.count() > 0) std::this_thread::sleep_for(fRenderTime);
    for (int i = 0; i < frames * kAudioChannels; ++i) out[i] += fValue;
    {
      std::lock_guard lock(fLock);
      fCalls.push_back({frames, time});
    }
    fInRender = false;
  }
  void SequenceStarts() override { ++fStarts; }
  int Starts() const { return fStarts; }
  struct TCall {
    int frames;
    TAudioBufferTime time;
  };
  std::vector<TCall> Calls() {
    std::lock_guard lock(fLock);
    return fCalls;
  }
  std::vector<TAudioStreamInfo> Prepared() {
    std::lock_guard lock(fLock);
    return fPrepared;
  }
  bool InRender() const { return fInRender; }

private:
  const float fValue;
  const microseconds fRenderTime;
  std::mutex fLock;
  std::vector<TCall> fCalls;
  std::vector<TAudioStreamInfo> fPrepared;
  std::atomic<bool> fInRender{false};
  int fStarts = 0;
};

const QString kDevice = QStringLiteral("Null Output");

TEST(AudioEngine, MissingDeviceIsAReportedError) {
  TNullAudioBackend none({}, {});
  TNullAudioBackend named({kDevice}, {});
  std::unique_ptr<IAudioBackend> portAudio = MakePortAudioBackend();
  for (IAudioBackend* backend : {static_cast<IAudioBackend*>(&none), static_cast<IAudioBackend*>(&named),
                                 portAudio.get()}) {
    TAudioEngine engine(*backend);
    QString error;
    EXPECT_FALSE(engine.Open(QStringLiteral("No Such Device"), error));
    EXPECT_TRUE(error.contains(QStringLiteral("No Such Device"))) << error.toStdString();
    EXPECT_FALSE(engine.IsOpen());
    engine.Close();  // closing what never opened is harmless
  }
}

TEST(AudioEngine, SourcesOnBothSidesOfTheTapAreSummedInBufferSizedChunks) {
  TNullAudioBackend backend({kDevice}, {});
  TAudioEngine engine(backend, {48000, 256});
  TConstSource backing(0.25f), synth(0.5f);
  engine.AddSource(backing, TAudioStage::BeforePlayTap);
  QString error;
  ASSERT_TRUE(engine.Open(kDevice, error)) << error.toStdString();
  engine.AddSource(synth, TAudioStage::AfterPlayTap);
  EXPECT_EQ(engine.DeviceName(), kDevice);
  // A sequence that starts is told to every source.
  engine.WakeAndSettle();
  EXPECT_EQ(backing.Starts(), 1);
  EXPECT_EQ(synth.Starts(), 1);

  const std::vector<float> out = backend.Render(1000);
  ASSERT_EQ(out.size(), 2000u);
  for (float v : out) ASSERT_FLOAT_EQ(v, 0.75f);

  // 1000 frames come as 256 + 256 + 256 + 232, each chunk due where the
  // previous one ends.
  const auto calls = synth.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].frames, 256);
  EXPECT_EQ(calls[3].frames, 232);
  for (size_t i = 1; i < calls.size(); ++i) {
    const double gap = duration<double>(calls[i].time.dac - calls[i - 1].time.dac).count();
    EXPECT_NEAR(gap, 256.0 / 48000, 1e-6);
  }
  // The source added before Open was prepared again for the stream.
  ASSERT_GE(backing.Prepared().size(), 2u);
  EXPECT_EQ(backing.Prepared().back().framesPerBuffer, 256);

  engine.RemoveSource(backing);
  for (float v : backend.Render(64)) ASSERT_FLOAT_EQ(v, 0.5f);
  engine.Close();
  EXPECT_FALSE(engine.IsOpen());
  for (float v : backend.Render(64)) ASSERT_FLOAT_EQ(v, 0.0f);
}

TEST(AudioEngineThread, RealTimeStreamKeepsThePeriodGrid) {
  TNullAudioBackend backend({kDevice}, {});
  backend.SetRealTime(true);
  backend.SetRecordFrames(48000);
  TAudioEngine engine(backend, {48000, 480});  // 10 ms buffers
  TConstSource source(0.1f);
  engine.AddSource(source, TAudioStage::AfterPlayTap);
  QString error;
  ASSERT_TRUE(engine.Open(kDevice, error));
  EXPECT_NEAR(engine.StreamInfo().outputLatency, 0.01, 1e-9);
  std::this_thread::sleep_for(milliseconds(300));
  engine.Close();

  const auto calls = source.Calls();
  ASSERT_GE(calls.size(), 10u);
  EXPECT_LE(calls.size(), 40u);
  size_t overdue = 0;
  for (size_t i = 1; i < calls.size(); ++i) {
    // DAC times lie exactly on the grid; each buffer is due after its callback,
    // unless a busy machine woke the stream more than a period late (it then
    // renders at once, as a device drains its queue).
    const double gap = duration<double>(calls[i].time.dac - calls[i - 1].time.dac).count();
    EXPECT_NEAR(gap, 0.01, 1e-6);
    if (calls[i].time.dac <= calls[i].time.current) ++overdue;
  }
  EXPECT_LE(overdue, calls.size() / 4);
  const std::vector<float> played = backend.TakeRecorded();
  EXPECT_EQ(played.size(), calls.size() * 480 * kAudioChannels);
  for (float v : played) ASSERT_FLOAT_EQ(v, 0.1f);
}

TEST(AudioEngineThread, CloseWhileTheCallbackRendersWaitsForIt) {
  TNullAudioBackend backend({kDevice}, {});
  backend.SetRealTime(true);
  TAudioEngine engine(backend, {48000, 256});
  TConstSource slow(0.1f, microseconds(3000));  // most of each 5.3 ms period
  engine.AddSource(slow, TAudioStage::AfterPlayTap);
  QString error;
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(engine.Open(kDevice, error));
    std::this_thread::sleep_for(milliseconds(20 + round));
    engine.Close();
    EXPECT_FALSE(slow.InRender());
    const size_t calls = slow.Calls().size();
    std::this_thread::sleep_for(milliseconds(15));
    EXPECT_EQ(slow.Calls().size(), calls);  // no callback after Close
  }
  // Adding and removing sources while it plays.
  ASSERT_TRUE(engine.Open(kDevice, error));
  TConstSource other(0.2f);
  for (int i = 0; i < 20; ++i) {
    engine.AddSource(other, TAudioStage::BeforePlayTap);
    std::this_thread::sleep_for(microseconds(500));
    engine.RemoveSource(other);
    EXPECT_FALSE(other.InRender());
  }
  engine.Close();
}

TEST(AudioEngineThread, ChangingTheSourcesNeverSilencesABuffer) {
  TNullAudioBackend backend({kDevice}, {});
  TAudioEngine engine(backend, {48000, 64});
  // Levels that sum within full scale, which the output never passes.
  TConstSource steady(0.25f);
  engine.AddSource(steady, TAudioStage::AfterPlayTap);
  QString error;
  ASSERT_TRUE(engine.Open(kDevice, error));
  std::atomic<bool> done{false};
  std::atomic<int> changes{0};
  std::thread controller([&] {
    TConstSource a(0.125f), b(0.25f);
    while (!done) {
      engine.AddSource(a, TAudioStage::BeforePlayTap);
      engine.AddSource(b, TAudioStage::AfterPlayTap);
      engine.RemoveSource(a);
      engine.RemoveSource(b);
      changes.fetch_add(1);
    }
  });
  int silent = 0, pulls = 0;
  while (changes < 2000 && pulls < 200000) {
    const std::vector<float> out = backend.Render(64);
    ++pulls;
    // The steady source is always in the list; the others come and go whole.
    for (float v : out) {
      if (v < 0.25f) {
        ++silent;
        break;
      }
    }
  }
  done = true;
  controller.join();
  EXPECT_GE(changes.load(), 100);
  EXPECT_EQ(silent, 0) << "of " << pulls << " buffers";
  engine.Close();
}

// A source whose level and busy state the test sets while it renders.
class TSettableSource final : public IAudioSource {
public:
  void Prepare(const TAudioStreamInfo&) override {}
  void Render(float* out, int frames, const TAudioBufferTime&) override {
    for (int i = 0; i < frames * kAudioChannels; ++i) out[i] += level.load();
  }
  bool Busy() const override { return busy.load(); }
  std::atomic<float> level{0.0f};
  std::atomic<bool> busy{false};
};

TEST(AudioEngineThread, ASilentOutputRestsUntilWokenAndSoundOrABusySourceKeepsItAwake) {
  TNullAudioBackend backend({kDevice}, {});
  backend.SetRealTime(true);
  TAudioEngine engine(backend, {48000, 480});  // 10 ms buffers
  engine.SetRest(milliseconds(60));
  TSettableSource source;
  source.level = 1e-8f;  // the synth's reverb offset: silence to the ear
  engine.AddSource(source, TAudioStage::AfterPlayTap);
  QString error;
  ASSERT_TRUE(engine.Open(kDevice, error));
  ASSERT_TRUE(test::BecomesResting(engine, true));
  const int64_t calls = backend.Callbacks();
  std::this_thread::sleep_for(milliseconds(60));
  EXPECT_EQ(backend.Callbacks(), calls);  // no callback while it rests

  engine.Wake();
  ASSERT_TRUE(test::BecomesResting(engine, false));
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_GT(backend.Callbacks(), calls);
  EXPECT_TRUE(test::BecomesResting(engine, true));

  struct TCase {
    const char* what;
    float level;
    bool busy;
  };
  for (const TCase& c : {TCase{"sound", 0.1f, false}, TCase{"a busy silent source", 0.0f, true}}) {
    SCOPED_TRACE(c.what);
    source.level = c.level;
    source.busy = c.busy;
    engine.Wake();
    ASSERT_TRUE(test::BecomesResting(engine, false));
    std::this_thread::sleep_for(milliseconds(250));  // four times the rest time
    EXPECT_FALSE(engine.Resting());
    source.level = 0.0f;
    source.busy = false;
    EXPECT_TRUE(test::BecomesResting(engine, true));
  }
  // A resting output is closed and opened as any other.
  ASSERT_TRUE(engine.Open(kDevice, error));
  EXPECT_FALSE(engine.Resting());
  EXPECT_TRUE(test::BecomesResting(engine, true));
  engine.Close();
  EXPECT_FALSE(engine.Resting());
}


// Waits up to limit for done(); true when it came.
template <typename F>
bool Within(F done, milliseconds limit = milliseconds(5000)) {
  const auto deadline = steady_clock::now() + limit;
  while (!done()) {
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

// The sound server killed, restarted, or the client dropped: the stream
// fails, the engine says so once, and reopens the device by itself when the
// server answers again; an open that fails is tried again the same way.
TEST(AudioEngineThread, ALostOutputIsToldOnceAndOpensAgainWhenTheServerAnswers) {
  TNullAudioBackend backend({kDevice}, {});
  TAudioEngine engine(backend, {48000, 256});
  engine.SetRetryPeriod(milliseconds(10));
  engine.SetSteadyAfter(milliseconds(0));  // every loss here is told
  // Plain strings: the reasons cross threads.
  std::mutex lock;
  std::vector<std::string> told;
  engine.SetOnLost([&](const QString& why) {
    const std::string text = why.toStdString();
    std::lock_guard l(lock);
    told.push_back(text);
  });
  const auto toldList = [&] {
    std::lock_guard l(lock);
    return told;
  };
  TConstSource source(0.5f);
  engine.AddSource(source, TAudioStage::AfterPlayTap);
  QString error;
  ASSERT_TRUE(engine.Open(kDevice, error)) << error.toStdString();
  EXPECT_FALSE(engine.Reconnecting());

  backend.SetPlaybackDown(true, QStringLiteral("Connection terminated"));
  ASSERT_TRUE(Within([&] { return !toldList().empty(); }));
  EXPECT_FALSE(engine.IsOpen());
  EXPECT_TRUE(engine.Reconnecting());
  // Tried again and again while the server is away, told once.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(toldList(), std::vector<std::string>{"Connection terminated"});
  EXPECT_EQ(backend.PlaybackOpens(), 1);
  for (float v : backend.Render(64)) ASSERT_EQ(v, 0.0f);

  backend.SetPlaybackDown(false);
  ASSERT_TRUE(Within([&] { return engine.IsOpen(); }));
  EXPECT_FALSE(engine.Reconnecting());
  EXPECT_EQ(backend.PlaybackOpens(), 2);
  EXPECT_EQ(engine.DeviceName(), kDevice);
  for (float v : backend.Render(64)) ASSERT_FLOAT_EQ(v, 0.5f);

  // The client dropped by a server that stays: back at once.
  ASSERT_TRUE(backend.FailPlayback(QStringLiteral("Connection reset")));
  ASSERT_TRUE(Within([&] { return backend.PlaybackOpens() == 3 && engine.IsOpen(); }));
  EXPECT_EQ(toldList(), (std::vector<std::string>{"Connection terminated", "Connection reset"}));

  // An open while the server is away fails, and is tried again.
  backend.SetPlaybackDown(true);
  ASSERT_TRUE(Within([&] { return toldList().size() == 3u; }));
  EXPECT_FALSE(engine.Open(kDevice, error));
  EXPECT_EQ(error, "Connection refused");
  backend.SetPlaybackDown(false);
  ASSERT_TRUE(Within([&] { return engine.IsOpen(); }));
  for (float v : backend.Render(64)) ASSERT_FLOAT_EQ(v, 0.5f);
  EXPECT_EQ(toldList().size(), 3u);

  // A closed output is not tried again.
  engine.Close();
  backend.SetPlaybackDown(true);
  backend.SetPlaybackDown(false);
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(engine.IsOpen());
  EXPECT_FALSE(engine.Reconnecting());
  engine.RemoveSource(source);
}

// A server that takes each new stream and drops it soon after costs one
// message, not one a retry; a stream that played steadily and is lost again
// is told again, and the lost device's failing opens are not told twice.
TEST(AudioEngineThread, AStreamDroppedAgainSoonAfterItsStartIsToldOnce) {
  TNullAudioBackend backend({kDevice, "other"}, {});
  TAudioEngine engine(backend, {48000, 256});
  engine.SetRetryPeriod(milliseconds(10));
  engine.SetSteadyAfter(milliseconds(300));
  std::atomic<int> told{0};
  engine.SetOnLost([&](const QString&) { ++told; });
  QString error;
  ASSERT_TRUE(engine.Open(kDevice, error)) << error.toStdString();
  EXPECT_FALSE(engine.RetriesLost(kDevice));
  for (int drop = 0; drop < 5; ++drop) {
    ASSERT_TRUE(Within([&] { return engine.IsOpen(); }));
    ASSERT_TRUE(backend.FailPlayback(QStringLiteral("Connection reset")));
    ASSERT_TRUE(Within([&] { return !engine.IsOpen() || backend.PlaybackOpens() > drop + 1; }));
  }
  ASSERT_TRUE(Within([&] { return engine.IsOpen(); }));
  EXPECT_EQ(told.load(), 1);

  backend.SetPlaybackDown(true);
  ASSERT_TRUE(Within([&] { return engine.Reconnecting(); }));
  EXPECT_TRUE(engine.RetriesLost(kDevice));
  EXPECT_FALSE(engine.RetriesLost(QStringLiteral("other")));
  backend.SetPlaybackDown(false);
  ASSERT_TRUE(Within([&] { return engine.IsOpen(); }));
  std::this_thread::sleep_for(milliseconds(400));  // plays steadily
  ASSERT_TRUE(backend.FailPlayback(QStringLiteral("Connection reset")));
  ASSERT_TRUE(Within([&] { return told.load() == 2 && engine.IsOpen(); }));
  engine.Close();
}

// A wake that comes after the output's last render, before it idles, found
// it active: the channel refuses to idle then, or is woken at once.
TEST(AudioEngineThread, AWakeAtTheIdlingEdgeIsNeverLost) {
  struct TEdge {
    TWakeChannel channel;
    std::atomic<int> waiting{0};  // messages not yet rendered
    bool atSeam = false;
  };
  for (const bool atSeam : {false, true}) {
    SCOPED_TRACE(atSeam ? "a message at the seam" : "none");
    TEdge e;
    e.atSeam = atSeam;
    e.channel.SetIdleSeam(
        [](void* user) {
          auto* edge = static_cast<TEdge*>(user);
          if (!edge->atSeam) return;
          edge->waiting.fetch_add(1);  // as the synth queues it
          edge->channel.Wake();
        },
        &e);
    // The stream's last render, silent: nothing waits.
    const uint64_t mark = e.channel.Mark();
    ASSERT_EQ(e.waiting.load(), 0);
    const bool idled = e.channel.EnterIdle(mark);
    pollfd p{e.channel.Fd(), POLLIN, 0};
    const bool woken = poll(&p, 1, 0) == 1;
    if (atSeam) {
      // The message is rendered at the short latency: the stream stays
      // active, or its thread is woken at once.
      EXPECT_TRUE(!idled || woken);
      EXPECT_NE(e.channel.State(), TWakeChannel::Idle);
    } else {
      EXPECT_TRUE(idled);
      EXPECT_EQ(e.channel.State(), TWakeChannel::Idle);
      e.channel.Wake();  // a message after it idles wakes it
      EXPECT_EQ(poll(&p, 1, 0), 1);
      EXPECT_TRUE(e.channel.TakeWake());
    }
  }
}

}  // namespace
}  // namespace cantiva
