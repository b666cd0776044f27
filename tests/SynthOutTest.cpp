#include "audio/SynthOut.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

#include "audio/AudioEngine.h"
#include "audio/BackingPlayer.h"
#include "audio/PlayGraph.h"
#include "probe/OnsetProbe.h"
#include "platform/LiveSend.h"
#include "platform/TickTime.h"
#include "tests/AudioFixtures.h"

#if defined(__SANITIZE_THREAD__)
// FluidSynth loads soundfont samples in OpenMP threads; libgomp's own
// synchronisation is invisible to ThreadSanitizer, which then reports its
// allocations as races.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libgomp.so.1\n"; }
#endif

namespace cantiva {
namespace {

using namespace std::chrono;

constexpr int kRate = 48000;
const QString kDevice = QStringLiteral("Null Output");

uint32_t Msg(int status, int d1 = 0, int d2 = 0) { return uint32_t(status) | uint32_t(d1) << 8 | uint32_t(d2) << 16; }

float Peak(const std::vector<float>& s, size_t fromFrame = 0, size_t toFrame = SIZE_MAX) {
  float p = 0.0f;
  for (size_t i = 2 * fromFrame; i < std::min(s.size(), 2 * toFrame); ++i) p = std::max(p, std::fabs(s[i]));
  return p;
}

double Dbfs(float peak) { return 20.0 * std::log10(std::max(peak, 1e-9f)); }

// First frame louder than the threshold, -1 when none.
int64_t FirstAudible(const std::vector<float>& s, float threshold = 1e-3f) {
  for (size_t i = 0; i < s.size(); ++i)
    if (std::fabs(s[i]) > threshold) return int64_t(i / 2);
  return -1;
}

// Magnitudes of the first eight harmonics of hz, as a unit vector.
std::vector<double> Harmonics(const std::vector<float>& s, double hz, size_t from, size_t to) {
  std::vector<double> h;
  double norm = 0;
  for (int k = 1; k <= 8; ++k) {
    double re = 0, im = 0;
    for (size_t i = from; i < to; ++i) {
      const double x = s[2 * i] + s[2 * i + 1];
      const double w = 2 * M_PI * hz * k * double(i) / kRate;
      re += x * std::cos(w);
      im += x * std::sin(w);
    }
    h.push_back(std::hypot(re, im));
    norm += h.back() * h.back();
  }
  for (double& v : h) v /= std::sqrt(norm);
  return h;
}

double Similarity(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0;
  for (size_t i = 0; i < a.size(); ++i) d += a[i] * b[i];
  return d;
}

// The synth as device 0 of its backend in an engine pulled on demand.
class SynthOut : public ::testing::Test {
protected:
  void SetUp() override {
    fSoundFont = FindGmSoundFont();
    if (fSoundFont.isEmpty()) GTEST_SKIP() << "no General MIDI soundfont in /usr/share/sounds/sf2";
    fDevice = std::make_unique<TSynthMidiOutBackend>(fEngine, fSoundFont);
    ASSERT_TRUE(fDevice->WaitLoaded());
    ASSERT_EQ(fDevice->Open(0, fPort), 0);
    QString error;
    ASSERT_TRUE(fEngine.Open(kDevice, error)) << error.toStdString();
  }
  void Send(uint32_t msg) { ASSERT_EQ(fPort->ShortMsg(msg), 0); }
  std::vector<float> Render(double seconds) { return fBackend.Render(int(seconds * kRate)); }
  void Silence() {
    for (int ch = 0; ch < 16; ++ch) Send(Msg(0xB0 | ch, 120, 0));  // all sound off
    Render(1.0);
  }

  TNullAudioBackend fBackend{{kDevice}, {}};
  TAudioEngine fEngine{fBackend, {kRate, 256}};
  QString fSoundFont;
  std::unique_ptr<TSynthMidiOutBackend> fDevice;
  std::unique_ptr<IMidiOutPort> fPort;
};

TEST_F(SynthOut, NoteSoundsAndAllNotesOffSilencesIt) {
  EXPECT_LT(Peak(Render(0.2)), 1e-6f);  // silent before any note
  Send(Msg(0xC0, 0));
  Send(Msg(0x90, 60, 100));
  EXPECT_GT(Peak(Render(0.5)), 0.02f);
  Send(Msg(0xB0, 123, 0));
  const auto off = Render(1.0);
  EXPECT_GT(Peak(off, 0, 480), 0.001f);          // released, not cut
  EXPECT_LT(Peak(off, kRate / 2), 1e-3f);        // below -60 dBFS after half a second
}

// A message waiting for its time keeps the output awake: an output that
// idled on the silence before it would play it late.
TEST_F(SynthOut, AMessageWaitingForItsTimeKeepsTheOutputAwake) {
  TSynthOut& synth = *fDevice->Synth();
  Render(0.1);
  EXPECT_FALSE(synth.Busy());
  Send(Msg(0x99, 75, 100));
  Render(64.0 / kRate);  // the message's time is one latency on
  EXPECT_TRUE(synth.Busy());
  Render(0.05);
  EXPECT_FALSE(synth.Busy());
}

TEST_F(SynthOut, ProgramChangeChangesTheSound) {
  const double hz = 261.626;  // middle C
  auto play = [&](int program) {
    Send(Msg(0xC0, program));
    Send(Msg(0x90, 60, 110));
    const auto s = Render(0.5);
    Send(Msg(0x80, 60, 0));
    Silence();
    return Harmonics(s, hz, kRate / 10, kRate * 4 / 10);
  };
  const auto piano = play(0);
  EXPECT_GT(Similarity(piano, play(0)), 0.99);
  EXPECT_LT(Similarity(piano, play(80)), 0.9);  // square lead
  EXPECT_LT(Similarity(piano, play(71)), 0.9);  // clarinet
}

TEST_F(SynthOut, MessagesStartOneLatencyAfterSendingOrAtOnceWhenLate) {
  const double latency = fDevice->Synth()->Latency();
  // 256-frame buffers on a pulled stream: one period plus the margin.
  EXPECT_NEAR(latency, 256.0 / kRate + 0.002, 1e-6);
  Send(Msg(0xC0, 80));
  Send(Msg(0x90, 72, 120));
  const int64_t onTime = FirstAudible(Render(0.2));
  Send(Msg(0x80, 72, 0));
  Silence();
  // Due latency after sending, on the 64-frame grid, behind the limiter.
  const double due = latency * kRate + TPeakLimiter::kDelay;
  EXPECT_GT(onTime, due - 0.004 * kRate);
  EXPECT_LT(onTime, due + 64 + 0.002 * kRate);

  Send(Msg(0x90, 72, 120));
  std::this_thread::sleep_for(milliseconds(100));  // by now the message is late
  const int64_t late = FirstAudible(Render(0.2));
  EXPECT_GE(late, 0);
  EXPECT_LT(late, 64 + TPeakLimiter::kDelay + 0.002 * kRate);
}

// A backing file at full scale with its level at the top, under the loudest
// chord the synth plays: the output never passes full scale. Where the sum
// stays in range, the file passes unchanged and at once: nothing moves it
// against the synth's notes.
TEST_F(SynthOut, TheSynthAndALoudBackingFileTogetherNeverPassFullScale) {
  QTemporaryDir dir;
  const QString wav = dir.filePath(QStringLiteral("square.wav"));
  ASSERT_TRUE(test::WriteSquareWav(wav, kRate * 2, 110.0, 1.0f, kRate));
  const QString soft = dir.filePath(QStringLiteral("soft.wav"));
  ASSERT_TRUE(test::WriteSquareWav(soft, kRate / 2, 110.0, 0.5f, kRate));
  TPlayGraph graph(fEngine);
  graph.SetSwitch(TPlayGraph::kFileInput, true);
  graph.SetCoefficient(TPlayGraph::kFileInput, 1.0);  // the slider at its top
  TBackingPlayer& file = graph.FilePlayer();
  const auto pull = [&](int frames) {
    std::vector<float> all;
    for (int done = 0; done < frames; done += 256) {
      file.WaitBuffered();
      const std::vector<float> part = fBackend.Render(256);
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  };
  const auto play = [&](const QString& path) {
    file.SetFileName(path);
    QString error;
    ASSERT_TRUE(file.Open(error)) << error.toStdString();
    ASSERT_TRUE(file.Start(error)) << error.toStdString();
  };

  play(soft);
  const std::vector<float> alone = pull(kRate / 4);
  // The first frame is the file's first; the synth adds its reverb's tiny offset.
  EXPECT_NEAR(alone[0], 0.5f, 1e-5f);
  for (size_t i = 0; i < alone.size(); ++i) ASSERT_NEAR(std::fabs(alone[i]), 0.5f, 1e-5f) << i;
  file.Close();

  play(wav);
  for (int ch = 0; ch < 4; ++ch) {
    Send(Msg(0xC0 | ch, 80));  // square lead
    Send(Msg(0xB0 | ch, 7, 127));
    Send(Msg(0xB0 | ch, 11, 127));
    for (int key : {48, 52, 55, 60, 64, 67}) Send(Msg(0x90 | ch, key, 127));
  }
  for (int key : {35, 36, 38, 49, 57}) Send(Msg(0x99, key, 127));
  const std::vector<float> out = pull(kRate);
  EXPECT_LE(Peak(out), 0.999f);
  EXPECT_GT(Peak(out), 0.9f);  // held, not muted
  file.Close();
}

TEST_F(SynthOut, MessagesApplyInTheOrderSent) {
  // Sent together, so both fall on one frame: only the order tells them apart.
  Send(Msg(0xC0, 80));
  Send(Msg(0xB0, 123, 0));
  Send(Msg(0x90, 64, 120));
  EXPECT_GT(Peak(Render(0.3), kRate / 10), 0.02f);  // still sounding
  Send(Msg(0x90, 67, 120));
  Send(Msg(0xB0, 120, 0));  // all sound off right after: only a reverb tail is left
  EXPECT_LT(Peak(Render(0.3), kRate / 10), 0.01f);
}

// A dense song step by step: melody, picking, strummed chords, bass and
// drums at velocity 126 on the default instruments, as the step clock sends
// them (All Notes Off before each melodic note): louder than any song at its
// own volumes, it meets the limiter, which holds it at -1 dBFS.
TEST_F(SynthOut, DenseSongMeetsTheLimiterAndNeverClips) {
  const int programs[4] = {1, 25, 24, 33};
  for (int ch = 0; ch < 4; ++ch) Send(Msg(0xC0 | ch, programs[ch]));
  const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
  std::vector<float> song;
  auto play = [&](int frames) {
    const auto s = fBackend.Render(frames);
    song.insert(song.end(), s.begin(), s.end());
  };
  const int stepFrames = 3000;  // 62.5 ms, a step at 120 BPM
  for (int step = 0; step < 32 * 6; ++step) {
    const int t = step % 32;
    const auto note = [&](int ch, int key) {
      Send(Msg(0xB0 | ch, 123, 0));
      Send(Msg(0x90 | ch, key, 126));
    };
    if (t % 2 == 0) note(0, 60 + scale[(step * 5) % 7] + 12 * ((step / 2) % 2));
    note(1, 48 + scale[step % 7] + (step % 3) * 7);
    if (t % 4 == 0) note(3, 36 + scale[(step * 3) % 7]);
    if (t % 2 == 0) Send(Msg(0x99, 42, 126));
    if (t % 8 == 0) Send(Msg(0x99, 35, 126));
    if (t % 16 == 8) Send(Msg(0x99, 37, 126));
    if (t == 0) Send(Msg(0x99, 49, 126));
    if (t % 8 == 0) {
      const int root = 55 + scale[(step / 8) % 7];
      Send(Msg(0xB2, 123, 0));
      for (int k : {0, 4, 7}) {  // strummed, a sixth of a step apart
        Send(Msg(0x92, root + k, 126));
        play(500);
      }
      play(stepFrames - 1500);
    } else {
      play(stepFrames);
    }
  }
  const float peak = Peak(song);
  EXPECT_GE(Dbfs(peak), -2.0);
  EXPECT_LE(Dbfs(peak), -1.0 + 0.01);
}

// Full chords on the four melodic channels with drums, all at velocity 127:
// unisons across channels add up coherently, which the limiter catches.
TEST_F(SynthOut, FullChordsOnFourChannelsWithDrumsDoNotClip) {
  const std::vector<std::array<int, 4>> programSets = {{1, 25, 24, 33}, {48, 48, 48, 48}, {81, 81, 81, 81},
                                                       {0, 19, 61, 38}};
  for (const auto& programs : programSets) {
    for (int ch = 0; ch < 4; ++ch) Send(Msg(0xC0 | ch, programs[size_t(ch)]));
    for (int ch = 0; ch < 4; ++ch)
      for (int key : {48, 52, 55, 60, 64, 67}) Send(Msg(0x90 | ch, key, 127));
    for (int key : {35, 36, 38, 42, 49, 57}) Send(Msg(0x99, key, 127));
    const float peak = Peak(Render(1.0));
    EXPECT_LE(peak, 0.9f) << "programs " << programs[0] << " " << programs[1] << " " << programs[2];
    EXPECT_GT(peak, 0.1f);
    Silence();
  }
}

TEST(SynthOutQueue, FullQueueIsReportedAndDrainsWhenPlayed) {
  const QString soundFont = FindGmSoundFont();
  if (soundFont.isEmpty()) GTEST_SKIP() << "no General MIDI soundfont in /usr/share/sounds/sf2";
  TNullAudioBackend backend({kDevice}, {});
  TAudioEngine engine(backend);  // not open: nothing renders
  TSynthMidiOutBackend device(engine, soundFont);
  ASSERT_TRUE(device.WaitLoaded());
  std::unique_ptr<IMidiOutPort> port;
  ASSERT_EQ(device.Open(0, port), 0);
  // A hit, then cheap controller messages up to the brim.
  ASSERT_EQ(port->ShortMsg(Msg(0x99, 75, 100)), 0);
  int accepted = 1, result = 0;
  while ((result = port->ShortMsg(Msg(0xB0, 7, 100))) == 0 && accepted < 100000) ++accepted;
  EXPECT_EQ(result, kSynthQueueFull);
  EXPECT_EQ(accepted, 16384);
  EXPECT_FALSE(device.ErrorText(result).isEmpty());
  const uint8_t tuning[12] = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 60, 60, 0, 0, 0xF7};
  EXPECT_EQ(port->LongMsg(tuning, sizeof tuning), kSynthQueueFull);

  QString error;
  ASSERT_TRUE(engine.Open(kDevice, error));
  EXPECT_GT(Peak(backend.Render(4800)), 0.01f);  // the waiting hits play, late, at once
  EXPECT_EQ(port->ShortMsg(Msg(0x99, 75, 100)), 0);
  EXPECT_EQ(port->LongMsg(tuning, sizeof tuning), 0);
}

TEST(SynthOutDevice, ListsOneDeviceWithoutVolumeAndRefusesBadInput) {
  const QString soundFont = FindGmSoundFont();
  if (soundFont.isEmpty()) GTEST_SKIP() << "no General MIDI soundfont in /usr/share/sounds/sf2";
  TNullAudioBackend backend({kDevice}, {});
  TAudioEngine engine(backend);
  TSynthMidiOutBackend device(engine, soundFont);
  ASSERT_EQ(device.NumDevs(), 1);
  TMidiOutCaps caps;
  ASSERT_EQ(device.GetDevCaps(0, caps), 0);
  EXPECT_EQ(caps.ProductName, QStringLiteral("Built-in synth"));
  EXPECT_FALSE(caps.SupportsVolume);
  EXPECT_EQ(device.GetDevCaps(1, caps), kSynthBadDeviceId);
  std::unique_ptr<IMidiOutPort> port;
  EXPECT_EQ(device.Open(1, port), kSynthBadDeviceId);
  EXPECT_EQ(port, nullptr);
  ASSERT_EQ(device.Open(0, port), 0);
  uint32_t volume = 0;
  EXPECT_EQ(port->GetVolume(volume), kSynthNoVolume);
  EXPECT_EQ(port->SetVolume(0xFFFF), kSynthNoVolume);
  EXPECT_EQ(port->ShortMsg(0x3C), kSynthBadMessage);  // a data byte without status
  std::vector<uint8_t> huge(4096, 0x00);
  huge.front() = 0xF0;
  huge.back() = 0xF7;
  EXPECT_EQ(port->LongMsg(huge.data(), huge.size()), kSynthMessageTooLong);
  for (int code : {kSynthQueueFull, kSynthBadMessage, kSynthNoVolume, kSynthLoadFailed, kSynthBadDeviceId,
                   kSynthMessageTooLong})
    EXPECT_FALSE(device.ErrorText(code).isEmpty()) << code;
  EXPECT_TRUE(device.ErrorText(1).isEmpty());

  TSynthMidiOutBackend broken(engine, QStringLiteral("/nonexistent/none.sf2"));
  EXPECT_FALSE(broken.WaitLoaded());
  EXPECT_EQ(broken.Open(0, port), kSynthLoadFailed);
  TSynthMidiOutBackend none(engine, QString());
  EXPECT_EQ(none.NumDevs(), 0);
  EXPECT_EQ(none.Open(0, port), kSynthBadDeviceId);
}

// While the soundfont loads, the synth renders nothing and keeps what it is
// sent. When it is ready, the channels' set-up holds (a program, a volume),
// and the notes sent before never sound: no burst of old notes.
TEST(SynthOutLoading, TheSetUpSentWhileLoadingHoldsAndItsNotesNeverSound) {
  const QString soundFont = FindGmSoundFont();
  if (soundFont.isEmpty()) GTEST_SKIP() << "no General MIDI soundfont in /usr/share/sounds/sf2";
  TSynthOut synth;
  synth.SetTiming(TSynthOut::TTiming::BufferStart);
  synth.Prepare({kRate, 256, 0.0});
  const auto render = [&](double seconds) {
    std::vector<float> s(size_t(seconds * kRate) / 256 * 256 * kAudioChannels, 0.0f);
    for (size_t at = 0; at < s.size(); at += 256 * kAudioChannels) {
      const auto now = std::chrono::steady_clock::now();
      synth.Render(s.data() + at, 256, {now, now, {}});
    }
    return s;
  };
  ASSERT_EQ(synth.Send(Msg(0xC0, 80)), 0);     // channel 1: square lead
  ASSERT_EQ(synth.Send(Msg(0xB1, 7, 0)), 0);   // channel 2: volume 0
  ASSERT_EQ(synth.Send(Msg(0x90, 64, 120)), 0);
  ASSERT_EQ(synth.Send(Msg(0x99, 38, 127)), 0);  // snare
  EXPECT_FALSE(synth.Loaded());
  EXPECT_EQ(Peak(render(0.1)), 0.0f);
  QString error;
  ASSERT_TRUE(synth.Load(soundFont, kRate, error)) << error.toStdString();
  ASSERT_TRUE(synth.Ready());
  EXPECT_LT(Peak(render(0.5)), 1e-6f);

  ASSERT_EQ(synth.Send(Msg(0x91, 60, 120)), 0);
  EXPECT_LT(Peak(render(0.3)), 1e-4f);  // volume 0 leaves -100 dBFS or so
  const double hz = 261.626;  // middle C
  auto play = [&](int ch) {
    EXPECT_EQ(synth.Send(Msg(0x90 | ch, 60, 110)), 0);
    const auto s = render(0.5);
    EXPECT_EQ(synth.Send(Msg(0xB0 | ch, 120, 0)), 0);  // all sound off
    render(0.5);
    EXPECT_GT(Peak(s), 0.02f);
    return Harmonics(s, hz, kRate / 10, kRate * 4 / 10);
  };
  EXPECT_LT(Similarity(play(0), play(2)), 0.9);  // square lead against the piano
}

// The backend as the program uses it: opened at once, prepared and rendered
// by the audio thread and sent to from two threads while the soundfont loads.
TEST(SynthLoadThreadTest, OpensAtOnceAndKeepsTheSetUpSentWhileItLoads) {
  const QString soundFont = FindGmSoundFont();
  if (soundFont.isEmpty()) GTEST_SKIP() << "no General MIDI soundfont in /usr/share/sounds/sf2";
  TNullAudioBackend backend({kDevice}, {});
  backend.SetRealTime(true);
  backend.SetRecordFrames(kRate * 2);
  TAudioEngine engine(backend, {kRate, 256});
  TSynthMidiOutBackend device(engine, soundFont);
  std::unique_ptr<IMidiOutPort> port;
  ASSERT_EQ(device.Open(0, port), 0);
  QString error;
  ASSERT_TRUE(engine.Open(kDevice, error)) << error.toStdString();
  std::atomic<int> failures{0};
  auto setUp = [&](int ch) {
    for (int i = 0; i < 50; ++i) {
      failures += port->ShortMsg(Msg(0xB0 | ch, 121, 0)) != 0;  // reset all controllers
      failures += port->ShortMsg(Msg(0xB0 | ch, 7, ch == 1 ? 0 : 100)) != 0;
      std::this_thread::sleep_for(microseconds(200));
    }
  };
  std::thread other(setUp, 1);
  setUp(0);
  other.join();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_TRUE(device.WaitLoaded());
  std::this_thread::sleep_for(milliseconds(50));
  backend.TakeRecorded();
  ASSERT_EQ(port->ShortMsg(Msg(0x91, 60, 120)), 0);  // channel 2 at volume 0
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_LT(Peak(backend.TakeRecorded()), 1e-4f);
  ASSERT_EQ(port->ShortMsg(Msg(0x90, 60, 120)), 0);
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_GT(Peak(backend.TakeRecorded()), 0.01f);
  engine.Close();
}

// A soundfont that cannot be loaded: the port says so once the load has
// ended, and from then on its sends do nothing and succeed, so that not
// every send says it again.
TEST(SynthOutLoading, AFailedLoadIsSaidOnceByThePortAndSendsDoNothing) {
  TNullAudioBackend backend({kDevice}, {});
  TAudioEngine engine(backend);
  QTemporaryDir dir;
  const QString font = dir.filePath(QStringLiteral("x.sf2"));
  {
    QFile f(font);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("This is a text file, not a soundfont.\n");
  }
  for (const QString& path : {QStringLiteral("/nonexistent/none.sf2"), font}) {
    SCOPED_TRACE(path.toStdString());
    TSynthOut synth;
    ASSERT_EQ(synth.Send(Msg(0xC0, 5)), 0);  // kept while it loads
    QString error;
    EXPECT_FALSE(synth.Load(path, kRate, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(synth.Loaded());
    EXPECT_FALSE(synth.Ready());
    EXPECT_EQ(synth.Send(Msg(0x90, 60, 100)), 0);
    const uint8_t reset[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_EQ(synth.SendLong(reset, sizeof reset), 0);
    EXPECT_EQ(synth.Send(Msg(0x10)), kSynthBadMessage);  // no status byte: still refused

    TSynthMidiOutBackend device(engine, path);
    EXPECT_FALSE(device.WaitLoaded());
    std::unique_ptr<IMidiOutPort> port;
    EXPECT_EQ(device.Open(0, port), kSynthLoadFailed);  // a later open cannot open it
    EXPECT_EQ(device.ErrorText(kSynthLoadFailed), QStringLiteral("The built-in synth could not load its soundfont."));
  }
}

TEST(SynthOutSoundFont, BestGeneralMidiSoundFontIsChosen) {
  struct TCase {
    QStringList present;
    QString chosen;
  };
  const std::vector<TCase> cases = {
      {{"FluidR3_GM.sf2", "TimGM6mb.sf2", "default-GM.sf2"}, "FluidR3_GM.sf2"},
      {{"TimGM6mb.sf2", "default-GM.sf2", "a.sf2"}, "TimGM6mb.sf2"},
      {{"default-GM.sf2", "a.sf2"}, "default-GM.sf2"},
      {{"zeta.sf2", "Beta.sf2", "notes.txt"}, "Beta.sf2"},
      {{"notes.txt"}, ""},
      {{}, ""},
  };
  for (const TCase& c : cases) {
    QTemporaryDir dir;
    for (const QString& name : c.present) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString expected = c.chosen.isEmpty() ? QString() : dir.filePath(c.chosen);
    EXPECT_EQ(FindGmSoundFont(dir.path()), expected) << c.present.join(' ').toStdString();
  }
  // A dangling link is no soundfont.
  QTemporaryDir dir;
  ASSERT_TRUE(QFile::link(dir.filePath("gone.sf2"), dir.filePath("default-GM.sf2")));
  EXPECT_EQ(FindGmSoundFont(dir.path()), QString());
}

// Claves every 125 ms from a steady thread into real-time 1024-frame buffers.
TEST(SynthTiming, ClavesOnsetsKeepTheirIntervalsAt1024Frames) {
  const QString soundFont = FindGmSoundFont();
  if (soundFont.isEmpty()) GTEST_SKIP() << "no General MIDI soundfont in /usr/share/sounds/sf2";
  const probe::TClavesRun run = probe::RunClaves(soundFont, TSynthOut::TTiming::Stamped, 1024, 10.0);
  EXPECT_EQ(run.sendErrors, 0);
  ASSERT_EQ(run.onsets.size(), size_t(run.sent));
  // Measured against the intervals as sent, so that a sender thread woken
  // late on a busy machine does not count against the synth.
  EXPECT_GE(run.fromSent.intervals, run.onsets.size() * 3 / 4);
  EXPECT_LT(run.fromSent.p99Ms, 2.0);
}

// A loaded synth rendered by hand, one buffer at a time.
class SynthReach : public ::testing::Test {
protected:
  void SetUp() override {
    const QString soundFont = FindGmSoundFont();
    if (soundFont.isEmpty()) GTEST_SKIP() << "no General MIDI soundfont in /usr/share/sounds/sf2";
    QString error;
    ASSERT_TRUE(synth.Load(soundFont, kRate, error)) << error.toStdString();
  }
  // Buffers rendered at once, every waiting message at the first one's start;
  // the synth then goes back to stamping.
  std::vector<float> RenderNow(int frames, int buffers) {
    synth.SetTiming(TSynthOut::TTiming::BufferStart);
    std::vector<float> s(size_t(frames) * size_t(buffers) * kAudioChannels, 0.0f);
    const auto now = std::chrono::steady_clock::now();
    for (int b = 0; b < buffers; ++b) synth.Render(s.data() + size_t(b) * frames * kAudioChannels, frames, {now, now, {}});
    synth.SetTiming(TSynthOut::TTiming::Stamped);
    return s;
  }
  void Silence(int frames) {
    for (int ch = 0; ch < 16; ++ch) ASSERT_EQ(synth.Send(Msg(0xB0 | ch, 120, 0)), 0);  // all sound off
    RenderNow(frames, kRate / frames);  // a second, for the reverb to die away
  }
  // Where the claves are first heard when they start on a buffer's first
  // frame: each soundfont's sample has an attack of its own, and the limiter
  // delays it by kDelay. A note's place is judged against this.
  int64_t ClavesOnset(int frames) {
    Silence(frames);
    EXPECT_EQ(synth.Send(Msg(0x99, 75, 100)), 0);
    const int64_t on = FirstAudible(RenderNow(frames, 2048 / frames));
    Silence(frames);
    return on;
  }
  // Frames as steady-clock time.
  static std::chrono::nanoseconds Frames(int n) { return std::chrono::nanoseconds(int64_t(n) * 1'000'000'000 / kRate); }
  TSynthOut synth;
};

// A stream that plays further ahead of its callbacks than its figures said
// (its measured reach): the latency grows to the reach, so a message sent
// just before a callback finds its place in a later buffer instead of coming
// too late for this one.
TEST_F(SynthReach, NoMessageIsLateForItsBufferWhenTheStreamReachesFurther) {
  synth.Prepare({kRate, 256, 0.005});  // 12.3 ms: 5 ms + a period + the margin
  ASSERT_EQ(synth.Send(Msg(0x99, 75, 100)), 0);
  std::vector<float> out(256 * kAudioChannels, 0.0f);
  const auto now = std::chrono::steady_clock::now();
  // This buffer reaches the DAC 30 ms after its callback; the stream has
  // seen callbacks up to 40 ms ahead of the end of their buffers.
  synth.Render(out.data(), 256, {now, now + std::chrono::milliseconds(30), std::chrono::milliseconds(40)});
  EXPECT_EQ(synth.LateMessages(), 0);
  EXPECT_GE(synth.Latency(), 0.040);
  EXPECT_LT(Peak(out), 1e-6f);  // its place is in a later buffer
}

// A reach that grows, but not past the latency's margin, leaves the latency
// alone while a sequence may play; the next sequence to start takes the whole
// headroom over it, once.
TEST_F(SynthReach, ASequenceThatStartsTakesTheWholeHeadroom) {
  synth.Prepare({kRate, 256, 0.005});  // 12.3 ms
  const double prepared = synth.Latency();
  std::vector<float> out(256 * kAudioChannels, 0.0f);
  const auto render = [&](int reachMs) {
    const auto now = std::chrono::steady_clock::now();
    synth.Render(out.data(), 256, {now, now + std::chrono::milliseconds(10), std::chrono::milliseconds(reachMs)});
  };
  render(11);
  EXPECT_DOUBLE_EQ(synth.Latency(), prepared);
  synth.SequenceStarts();
  render(11);
  EXPECT_NEAR(synth.Latency(), 0.019, 1e-9);  // 11 ms and 8 of headroom
  render(12);
  EXPECT_NEAR(synth.Latency(), 0.019, 1e-9);
  // A render longer than the prepared buffer goes in pieces; the first takes it.
  synth.SequenceStarts();
  std::vector<float> twice(512 * kAudioChannels, 0.0f);
  const auto now = std::chrono::steady_clock::now();
  synth.Render(twice.data(), 512, {now, now + std::chrono::milliseconds(10), std::chrono::milliseconds(14)});
  EXPECT_NEAR(synth.Latency(), 0.022, 1e-9);
}

// A timer tick that woke late stamps its messages with the time it was due:
// the note sounds where its step falls, not one latency after the tick ran.
TEST_F(SynthReach, AMessageFromATickIsStampedWhenTheTickWasDue) {
  synth.Prepare({kRate, 256, 0.005});
  const int64_t onset = ClavesOnset(256);
  ASSERT_GE(onset, TPeakLimiter::kDelay);
  const auto latency = std::chrono::nanoseconds(std::llround(synth.Latency() * 1e9));
  const auto due = std::chrono::steady_clock::now() - std::chrono::milliseconds(50);
  {
    const TTickTime tick(SteadyNs(due));
    ASSERT_EQ(synth.Send(Msg(0x99, 75, 100)), 0);
  }
  // The buffer starts 2 ms (96 frames) before the note's place: it starts on
  // the block at frame 128. The next buffer follows, for a slow attack.
  std::vector<float> out(2 * 256 * kAudioChannels, 0.0f);
  const auto dac = due + latency - std::chrono::milliseconds(2);
  synth.Render(out.data(), 256, {due + latency, dac, {}});
  synth.Render(out.data() + 256 * kAudioChannels, 256, {due + latency, dac + Frames(256), {}});
  EXPECT_EQ(synth.LateMessages(), 0);
  EXPECT_NEAR(FirstAudible(out), 128 + onset, 16);  // a block away would be 64
}

// FluidSynth starts events on 64-frame blocks, so a message whose time falls
// less than half a block before a buffer starts sounds on that buffer's first
// frame, in its place: late only when its block has passed.
TEST_F(SynthReach, AMessageOnTheBuffersFirstBlockIsNotLate) {
  synth.Prepare({kRate, 128, 0.005});
  const int64_t onset = ClavesOnset(128);
  ASSERT_GE(onset, TPeakLimiter::kDelay);
  const auto latency = std::chrono::nanoseconds(std::llround(synth.Latency() * 1e9));
  std::vector<float> out(2 * 128 * kAudioChannels, 0.0f);
  struct TCase {
    std::chrono::microseconds before;  // the buffer starts this long after the message's time
    int64_t late;
  };
  int64_t lateSoFar = 0;
  for (const TCase c : {TCase{std::chrono::microseconds(100), 0}, TCase{std::chrono::microseconds(3000), 1}}) {
    SCOPED_TRACE(c.before.count());
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(synth.Send(Msg(0x99, 75, 100)), 0);
    // Stamped at or after sent: at most c.before before this buffer starts.
    const auto from = c.late ? std::chrono::steady_clock::now() : sent;
    synth.Render(out.data(), 128, {from, from + latency + c.before, {}});
    synth.Render(out.data() + 128 * kAudioChannels, 128, {from, from + latency + c.before + Frames(128), {}});
    lateSoFar += c.late;
    EXPECT_EQ(synth.LateMessages(), lateSoFar);
    // It starts on this buffer's first frame either way; the next buffer
    // would be 128 frames on.
    EXPECT_NEAR(FirstAudible(out), onset, 16);
    std::fill(out.begin(), out.end(), 0.0f);
    Silence(128);
  }
}

// Keys played now (sent live) beside a song's stamped messages, on 256-frame
// buffers whose first frame reaches the DAC as they are rendered: a message
// stamped now has its place 12.3 ms (590 frames) on, in the third buffer.
class SynthLive : public SynthReach {
protected:
  void SetUp() override {
    SynthReach::SetUp();
    if (IsSkipped()) return;
    synth.Prepare({kRate, kFrames, 0.005});
  }
  void SendLive(uint32_t msg) {
    const TLiveSend live;
    ASSERT_EQ(synth.Send(msg), 0);
  }
  // Buffers rendered in turn from now on, each at its own time.
  std::vector<float> Play(double seconds) {
    const int buffers = int(seconds * kRate) / kFrames;
    std::vector<float> s(size_t(buffers) * kFrames * kAudioChannels, 0.0f);
    const auto now = std::chrono::steady_clock::now();
    for (int b = 0; b < buffers; ++b) {
      const auto at = now + Frames(b * kFrames);
      synth.Render(s.data() + size_t(b) * kFrames * kAudioChannels, kFrames, {at, at, {}});
    }
    return s;
  }
  static constexpr int kFrames = 256;
};

TEST_F(SynthLive, AKeyStartsWithTheNextBufferWhateverStampedMessagesWait) {
  const int64_t onset = ClavesOnset(kFrames);
  ASSERT_GE(onset, TPeakLimiter::kDelay);
  struct TCase {
    const char* waiting;
    uint32_t msg;
  };
  for (const TCase c : {TCase{"a note on another channel", Msg(0x90, 60, 1)},
                        TCase{"a controller on the key's channel", Msg(0xB9, 11, 127)},
                        TCase{"a note on the key's channel", Msg(0x99, 42, 1)}}) {
    SCOPED_TRACE(c.waiting);
    ASSERT_EQ(synth.Send(c.msg), 0);
    SendLive(Msg(0x99, 75, 100));
    const std::vector<float> out = Play(2.0 * kFrames / kRate);
    EXPECT_NEAR(FirstAudible(out), onset, 16);  // the next buffer would be 256 frames on
    EXPECT_EQ(synth.LateMessages(), 0);
    Silence(kFrames);
  }
}

// The song's message for a key, still waiting for its time as the key is
// pressed, was sent before the key: it leaves the held key alone. One sent
// after the key ends it, at its time.
TEST_F(SynthLive, AHeldKeyOutlastsTheSongsEarlierNoteOffForIt) {
  struct TCase {
    const char* ender;
    uint32_t msg;
    bool afterTheKey;
  };
  for (const TCase c : {TCase{"note off", Msg(0x80, 60, 0), false}, TCase{"note on at velocity 0", Msg(0x90, 60, 0), false},
                        TCase{"All Notes Off", Msg(0xB0, 123, 0), false}, TCase{"note off", Msg(0x80, 60, 0), true},
                        TCase{"All Notes Off", Msg(0xB0, 123, 0), true}}) {
    SCOPED_TRACE(std::string(c.ender) + (c.afterTheKey ? ", sent after the key" : ", sent before the key"));
    ASSERT_EQ(synth.Send(Msg(0xC0, 80)), 0);  // square lead: it holds as long as its key
    ASSERT_EQ(synth.Send(Msg(0x90, 60, 100)), 0);
    RenderNow(kFrames, 1);  // the song's note sounds
    if (!c.afterTheKey) ASSERT_EQ(synth.Send(c.msg), 0);
    SendLive(Msg(0x90, 60, 100));
    if (c.afterTheKey) ASSERT_EQ(synth.Send(c.msg), 0);
    const std::vector<float> out = Play(0.5);
    const float held = Peak(out, 0, kRate / 10);
    ASSERT_GT(held, 0.02f);
    if (c.afterTheKey)
      EXPECT_LT(Peak(out, kRate * 4 / 10), held / 4) << Peak(out, kRate * 4 / 10) << " " << held;  // released 12 ms in
    else
      EXPECT_GT(Peak(out, kRate * 4 / 10), held / 4) << Peak(out, kRate * 4 / 10) << " " << held;
    SendLive(Msg(0x80, 60, 0));
    Silence(kFrames);
  }
}

// Live messages apply in the order sent, among themselves (behind a stamped
// message that waits for its time) and with stamped ones whose time has come
// as the buffer starts (late ones, as from a tick that ran late).
TEST_F(SynthLive, MessagesKeepTheOrderSentWhereTheyMeet) {
  enum TWay { Live, Late, Waiting };
  struct TSend {
    TWay way;
    uint32_t msg;
  };
  struct TCase {
    const char* name;
    std::vector<TSend> sends;
    bool soundsAtOnce;  // in the first two buffers
    bool holds;         // still sounding after 0.4 s
  };
  const uint32_t waiting = Msg(0xB5, 11, 127);  // on a channel of its own
  const TCase cases[] = {
      {"a key's note on and off", {{Waiting, waiting}, {Live, Msg(0x90, 60, 100)}, {Live, Msg(0x80, 60, 0)}}, true, false},
      {"a key then All Sound Off", {{Waiting, waiting}, {Live, Msg(0x90, 60, 100)}, {Live, Msg(0xB0, 120, 0)}}, false, false},
      {"a late note then a live All Sound Off", {{Late, Msg(0x90, 60, 100)}, {Live, Msg(0xB0, 120, 0)}}, false, false},
      {"a live All Sound Off then a late note", {{Live, Msg(0xB0, 120, 0)}, {Late, Msg(0x90, 60, 100)}}, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(synth.Send(Msg(0xC0, 80)), 0);
    RenderNow(kFrames, 1);
    for (const TSend& s : c.sends) {
      if (s.way == Live) {
        SendLive(s.msg);
      } else {
        const TTickTime tick(s.way == Late ? SteadyNs(std::chrono::steady_clock::now() - std::chrono::milliseconds(100)) : 0);
        ASSERT_EQ(synth.Send(s.msg), 0);
      }
    }
    const std::vector<float> out = Play(0.5);
    EXPECT_EQ(Peak(out, 0, 2 * kFrames) > 0.01f, c.soundsAtOnce) << Peak(out, 0, 2 * kFrames);
    EXPECT_EQ(Peak(out, kRate * 4 / 10) > 0.02f, c.holds) << Peak(out, kRate * 4 / 10);
    ASSERT_EQ(synth.Send(Msg(0x80, 60, 0)), 0);
    Silence(kFrames);
  }
}

// A backing file that waits for the song's first step: silent, its position
// held, until the step is given; then its first frame sounds on the very
// frame where the step's first note comes out of the synth, whatever the
// step's place against the synth's blocks and at either rate.
TEST(SynthStep, ABackingFileStartsOnTheFrameOfTheStepsFirstNote) {
  const QString soundFont = FindGmSoundFont();
  if (soundFont.isEmpty()) GTEST_SKIP() << "no General MIDI soundfont in /usr/share/sounds/sf2";
  constexpr int kFrames = 256;
  QTemporaryDir dir;
  TNullAudioBackend backend{{kDevice}, {}};
  TAudioEngine engine{backend};  // where the synth keeps its latency for the players
  struct TCase {
    int rate;
    int phase;  // frames from a block boundary to the note's place
  };
  for (const TCase c : {TCase{48000, 0}, TCase{48000, 40}, TCase{44100, 31}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, phase " << c.phase);
    const QString wav = dir.filePath(QStringLiteral("frames%1.wav").arg(c.rate));
    ASSERT_TRUE(test::WriteFrameWav(wav, c.rate, c.rate));
    // The synth that plays the step, and one that renders the same buffers
    // without it: their difference is the note alone, free of the reverb's
    // tiny offset.
    TSynthOut synth, quiet;
    QString error;
    ASSERT_TRUE(synth.Load(soundFont, c.rate, error)) << error.toStdString();
    ASSERT_TRUE(quiet.Load(soundFont, c.rate, error)) << error.toStdString();
    const TAudioStreamInfo info{c.rate, kFrames, 0.005};
    synth.Prepare(info);
    quiet.Prepare(info);
    synth.SetWakes(&engine);
    TBackingPlayer file(TBackingKind::File);
    file.Prepare(info);
    file.SetFileName(wav);
    file.WaitForStep();
    ASSERT_TRUE(file.Start(error)) << error.toStdString();
    ASSERT_TRUE(file.WaitBuffered());

    // Buffers back to back from dac0; the step's note belongs 20 buffers in.
    const auto dac0 = steady_clock::now();
    const auto frameTime = [&](double frames) {
      return dac0 + duration_cast<steady_clock::duration>(duration<double>(frames / c.rate));
    };
    const auto latency = nanoseconds(std::llround(synth.Latency() * 1e9));
    const auto step = frameTime(20 * kFrames + c.phase) - latency;
    {
      const TTickTime tick(SteadyNs(step));
      ASSERT_EQ(synth.Send(Msg(0x99, 75, 127)), 0);  // claves
      // A message for the same place keeps the quiet one rendering as the
      // other does: a synth with nothing to play idles.
      ASSERT_EQ(quiet.Send(Msg(0x89, 75, 0)), 0);
    }
    std::vector<float> note, backing;
    std::vector<float> out(size_t(kFrames) * kAudioChannels), without(out.size());
    for (int k = 0; k < 30; ++k) {
      if (k == 4) {
        // Waiting, it played nothing and kept its place.
        EXPECT_EQ(FirstAudible(backing, 0.0f), -1);
        EXPECT_EQ(file.CurrentSample(), 0);
        EXPECT_TRUE(file.WaitsForStep());
        file.StartOnStep(SteadyNs(step));
      }
      const auto dac = frameTime(double(k) * kFrames);
      std::fill(out.begin(), out.end(), 0.0f);
      std::fill(without.begin(), without.end(), 0.0f);
      synth.Render(out.data(), kFrames, {dac, dac, {}});
      quiet.Render(without.data(), kFrames, {dac, dac, {}});
      for (size_t i = 0; i < out.size(); ++i) note.push_back(out[i] - without[i]);
      file.WaitBuffered();
      file.Render(out.data(), kFrames, SteadyNs(dac), engine.StampLatencyNs());
      backing.insert(backing.end(), out.begin(), out.end());
    }
    EXPECT_EQ(synth.LateMessages(), 0);
    EXPECT_EQ(engine.StampLatencyNs(), latency.count());
    // The first sample of each is 0, the file's frame 0 as the drum sample's
    // own; both are heard from the frame after.
    const int64_t noteStart = FirstAudible(note, 0.0f);
    ASSERT_GT(noteStart, 20 * kFrames - 64);
    EXPECT_EQ(FirstAudible(backing, 0.0f), noteStart);
    EXPECT_FALSE(file.WaitsForStep());
    synth.SetWakes(nullptr);
    EXPECT_EQ(engine.StampLatencyNs(), 0);
  }
}

// The synth as device 0 in an engine whose null stream runs in real time.
// The output lost while a note sounds and songs go on sending: the queue
// never fills, and once the output is back none of it sounds, neither the
// held note nor a burst of what was sent; the set-up sent meanwhile holds.
TEST(SynthLostOutputThread, NothingSentWhileTheOutputWasAwaySoundsWhenItIsBack) {
  const QString soundFont = FindGmSoundFont();
  if (soundFont.isEmpty()) GTEST_SKIP() << "no General MIDI soundfont in /usr/share/sounds/sf2";
  TNullAudioBackend backend({kDevice}, {});
  TAudioEngine engine(backend, {kRate, 256});
  engine.SetRetryPeriod(milliseconds(10));
  TSynthMidiOutBackend device(engine, soundFont);
  ASSERT_TRUE(device.WaitLoaded());
  std::unique_ptr<IMidiOutPort> port;
  ASSERT_EQ(device.Open(0, port), 0);
  QString error;
  ASSERT_TRUE(engine.Open(kDevice, error)) << error.toStdString();
  const auto waitFor = [](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(2));
    return done();
  };
  // An organ holds its note for as long as it is down.
  ASSERT_EQ(port->ShortMsg(Msg(0xC1, 16)), 0);
  ASSERT_EQ(port->ShortMsg(Msg(0x91, 60, 110)), 0);
  EXPECT_GT(Peak(backend.Render(kRate / 4)), 0.02f);

  backend.SetPlaybackDown(true);
  ASSERT_TRUE(waitFor([&] { return engine.Reconnecting(); }));
  // Far more than the queue holds, GM resets among them.
  const uint8_t gmOn[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  int refused = 0;
  for (int burst = 0; burst < 3; ++burst) {
    for (int i = 0; i < 4000; ++i) {
      const int key = 48 + i % 24;
      refused += port->ShortMsg(Msg(0x92, key, 100)) != 0;
      refused += port->ShortMsg(Msg(0x82, key, 0)) != 0;
    }
    for (int i = 0; i < 8; ++i) refused += port->LongMsg(gmOn, sizeof gmOn) != 0;
    // A last note on, still held as the output comes back.
    refused += port->ShortMsg(Msg(0x93, 64, 120)) != 0;
    std::this_thread::sleep_for(milliseconds(200));
  }
  EXPECT_EQ(refused, 0);
  // Channel 1's set-up, sent last while away: silent.
  ASSERT_EQ(port->ShortMsg(Msg(0xB0, 7, 0)), 0);

  backend.SetPlaybackDown(false);
  ASSERT_TRUE(waitFor([&] { return engine.IsOpen(); }));
  EXPECT_LT(Peak(backend.Render(kRate / 2)), 1e-4f);
  // Played again: channel 1 kept the volume sent while away, channel 2 sounds.
  ASSERT_EQ(port->ShortMsg(Msg(0x90, 60, 110)), 0);
  EXPECT_LT(Peak(backend.Render(kRate / 4)), 1e-4f);
  ASSERT_EQ(port->ShortMsg(Msg(0x91, 60, 110)), 0);
  EXPECT_GT(Peak(backend.Render(kRate / 4)), 0.02f);
  engine.Close();
}

class SynthOutThread : public ::testing::Test {
protected:
  void SetUp() override {
    const QString soundFont = FindGmSoundFont();
    if (soundFont.isEmpty()) GTEST_SKIP() << "no General MIDI soundfont in /usr/share/sounds/sf2";
    fBackend.SetRealTime(true);
    fBackend.SetRecordFrames(kRate * 2);
    fDevice = std::make_unique<TSynthMidiOutBackend>(fEngine, soundFont);
    ASSERT_TRUE(fDevice->WaitLoaded());
    ASSERT_EQ(fDevice->Open(0, fPort), 0);
  }
  void OpenOutput() {
    QString error;
    ASSERT_TRUE(fEngine.Open(kDevice, error)) << error.toStdString();
  }

  TNullAudioBackend fBackend{{kDevice}, {}};
  TAudioEngine fEngine{fBackend, {kRate, 256}};
  std::unique_ptr<TSynthMidiOutBackend> fDevice;
  std::unique_ptr<IMidiOutPort> fPort;
};

// A key pressed after a pause: the message itself starts the resting output.
TEST_F(SynthOutThread, AMessageWakesARestingOutputAndSounds) {
  fEngine.SetRest(milliseconds(50));
  OpenOutput();
  // The synth's silence rests, its reverb's tiny offset included.
  ASSERT_TRUE(test::BecomesResting(fEngine, true, milliseconds(2000)));
  fBackend.TakeRecorded();
  ASSERT_EQ(fPort->ShortMsg(Msg(0x99, 75, 100)), 0);  // claves
  std::this_thread::sleep_for(milliseconds(150));
  EXPECT_GT(Peak(fBackend.TakeRecorded()), 0.01f);
  fEngine.Close();
}

// Two threads send while the audio thread renders.
TEST_F(SynthOutThread, TwoSendersWhileTheAudioThreadRenders) {
  OpenOutput();
  std::atomic<int> failures{0};
  auto sender = [&](int ch) {
    for (int i = 0; i < 400; ++i) {
      const int key = 48 + i % 24;
      if (fPort->ShortMsg(Msg(0x90 | ch, key, 100)) != 0) ++failures;
      std::this_thread::sleep_for(microseconds(500));
      if (fPort->ShortMsg(Msg(0x80 | ch, key, 0)) != 0) ++failures;
      if (i % 100 == 0) {
        const uint8_t reset[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};  // GM system on
        if (fPort->LongMsg(reset, sizeof reset) != 0) ++failures;
      }
    }
  };
  std::thread a(sender, 0), b(sender, 1);
  a.join();
  b.join();
  std::this_thread::sleep_for(milliseconds(50));
  fEngine.Close();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(Peak(fBackend.TakeRecorded()), 0.01f);
}

// A player's keys and a song's steps from threads of their own while the
// audio thread renders: the two queues meet only there.
TEST_F(SynthOutThread, KeysAndStepsWhileTheAudioThreadRenders) {
  OpenOutput();
  std::atomic<int> failures{0};
  auto sender = [&](int ch, bool live) {
    std::optional<TLiveSend> scope;
    if (live) scope.emplace();
    for (int i = 0; i < 400; ++i) {
      const int key = 48 + i % 24;
      if (fPort->ShortMsg(Msg(0x90 | ch, key, 100)) != 0) ++failures;
      std::this_thread::sleep_for(microseconds(500));
      if (fPort->ShortMsg(Msg(0x80 | ch, key, 0)) != 0) ++failures;
    }
  };
  std::thread keys(sender, 0, true), steps(sender, 1, false);
  keys.join();
  steps.join();
  std::this_thread::sleep_for(milliseconds(50));
  fEngine.Close();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(Peak(fBackend.TakeRecorded()), 0.01f);
}

}  // namespace
}  // namespace cantiva
