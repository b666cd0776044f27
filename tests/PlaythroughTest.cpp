// The whole road of a song: grid, step clock, MIDI output, built-in synth,
// audio engine, into a real-time null playback device.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <set>
#include <cmath>
#include <functional>

#include "app/FormMain.h"
#include "audio/AudioEngine.h"
#include "midi/UnitMidiOut.h"
#include "audio/SynthOut.h"
#include "tests/Fixture.h"

namespace cantiva {
namespace {

// Passes every message on to the real backend and keeps its status and key.
class TTapBackend final : public IMidiOutBackend {
public:
  explicit TTapBackend(IMidiOutBackend& inner) : fInner(inner) {}
  int NumDevs() override { return fInner.NumDevs(); }
  int GetDevCaps(int id, TMidiOutCaps& caps) override { return fInner.GetDevCaps(id, caps); }
  QString ErrorText(int code) override { return fInner.ErrorText(code); }
  int Open(int id, std::unique_ptr<IMidiOutPort>& port) override {
    std::unique_ptr<IMidiOutPort> inner;
    const int r = fInner.Open(id, inner);
    if (r == 0) port = std::make_unique<TPort>(*this, std::move(inner));
    return r;
  }
  std::vector<uint32_t> Messages() {
    std::lock_guard l(fLock);
    return fMsgs;
  }

private:
  class TPort final : public IMidiOutPort {
  public:
    TPort(TTapBackend& b, std::unique_ptr<IMidiOutPort> p) : fB(b), fP(std::move(p)) {}
    int ShortMsg(uint32_t packed) override {
      {
        std::lock_guard l(fB.fLock);
        fB.fMsgs.push_back(packed);
      }
      return fP->ShortMsg(packed);
    }
    int LongMsg(const uint8_t* d, size_t n) override { return fP->LongMsg(d, n); }
    int GetVolume(uint32_t& v) override { return fP->GetVolume(v); }
    int SetVolume(uint32_t v) override { return fP->SetVolume(v); }

  private:
    TTapBackend& fB;
    std::unique_ptr<IMidiOutPort> fP;
  };
  IMidiOutBackend& fInner;
  std::mutex fLock;
  std::vector<uint32_t> fMsgs;
};

// The program as it starts, on the real-time null device and the real synth,
// with the build's program folder (for the beats).
struct PlaythroughThreadTest : ::testing::Test {
  QString font = FindGmSoundFont();
  test::TTestServices t;
  std::unique_ptr<TAudioEngine> engine;
  std::unique_ptr<TSynthMidiOutBackend> synth;
  std::unique_ptr<TTapBackend> tap;

  void SetUp() override {
    if (font.isEmpty()) GTEST_SKIP() << "no General MIDI soundfont installed";
    t.services.paths.ExePath = QCoreApplication::applicationFilePath();
    t.audio.SetRealTime(true);
    t.audio.SetRecordFrames(48000 * 4);
    engine = std::make_unique<TAudioEngine>(t.audio);
    t.services.engine = engine.get();
    synth = std::make_unique<TSynthMidiOutBackend>(*engine, font);
    ASSERT_TRUE(synth->WaitLoaded());  // the song is heard from its first step
    tap = std::make_unique<TTapBackend>(*synth);
    SetMidiOutBackend(tap.get());
  }
  // Runs the song the way play sets it up, for the given time, and ends.
  void Play(const std::function<void(TFormMain&)>& song, int ms) {
    {
      TWindows w = CreateWindows(t.services);
      TFormMain& m = *w.FormMain;
      m.FormShow();
      m.TimerMessTimer();  // a normal run's start-up dialogue ends in its first tick
      ASSERT_TRUE(engine->IsOpen());
      ASSERT_EQ(m.FMidiOut->GetName(), kSynthDeviceName);
      m.UpDownBPM->setValue(160.0);
      song(m);
      m.SpBtnPlayClick();
      QTest::qWait(ms);
      m.SpBtnStopClick();
    }
    SetMidiOutBackend(nullptr);
    engine->Close();
  }
  // Channels of the audible Note Ons, in the order sent.
  std::vector<int> NoteOnChannels() {
    std::vector<int> v;
    for (uint32_t msg : tap->Messages())
      if ((msg & 0xF0) == 0x90 && ((msg >> 16) & 0x7F) > 0) v.push_back(int(msg & 0x0F) + 1);
    return v;
  }
  float Peak() {
    float peak = 0;
    for (float s : t.audio.TakeRecorded()) peak = std::max(peak, std::abs(s));
    return peak;
  }
};

TEST_F(PlaythroughThreadTest, MelodyBassAndDrumsSoundThroughTheSynth) {
  Play(
      [](TFormMain& m) {
        for (int r = 0; r < 96; r += 4) {
          m.StrGrid.SetCells(0, r, QString::number(60 + r % 12));
          m.StrGrid.SetCells(3, r, "36");
        }
        for (int r = 0; r < 192; r += 8) m.StrGrid.SetCells(4, r, "1");
      },
      2000);
  // Note Ons in the order the step sends them: channel 1, then 4, then 10.
  const std::vector<int> channels = NoteOnChannels();
  ASSERT_GE(channels.size(), 9u);
  EXPECT_EQ(channels[0], 1);
  EXPECT_EQ(channels[1], 4);
  EXPECT_EQ(channels[2], 10);
  for (int ch : channels) EXPECT_TRUE(ch == 1 || ch == 4 || ch == 10) << ch;
  const float peak = Peak();
  EXPECT_GT(peak, 0.01f);  // well above silence
  EXPECT_LE(peak, 1.0f);
}

TEST_F(PlaythroughThreadTest, SongThenPlaySoundsLikeASong) {
  Play([](TFormMain& m) { m.SpBtnSongClick(); }, 2500);
  const std::vector<int> channels = NoteOnChannels();
  EXPECT_EQ(std::set<int>(channels.begin(), channels.end()), (std::set<int>{1, 4, 10}));
  const float peak = Peak();
  EXPECT_GT(peak, 0.05f);
  EXPECT_LE(peak, 1.0f);
}

}  // namespace
}  // namespace cantiva
