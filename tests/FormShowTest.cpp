// The main window's first showing and the end of start-up, through the
// virtual MIDI backend and the build's program folder (for the beats).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <map>

#include "app/FormMain.h"
#include "app/Instruments.h"
#include "midi/UnitMIDI.h"
#include "midi/WaveTimer.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"

namespace cantiva {
namespace {

struct FormShowTest : ::testing::Test {
  test::TTestServices t;
  std::unique_ptr<TWindows> w;
  TFormMain* m = nullptr;

  void SetUp() override { t.services.paths.ExePath = QCoreApplication::applicationFilePath(); }
  TFormMain& Show() {
    w = std::make_unique<TWindows>(CreateWindows(t.services));
    m = w->FormMain.get();
    m->FormShow();
    m->TimerMessTimer();  // a normal run ends its start-up dialogue in the first tick
    return *m;
  }
  // Keys of the Note Ons on channel 10 sent since the last call.
  std::vector<int> DrumNoteOns() {
    std::vector<int> keys;
    const auto msgs = t.midi.Messages(0);
    for (size_t i = fSeen; i < msgs.size(); ++i) {
      const auto& b = msgs[i].Bytes;
      if (b.size() == 3 && b[0] == 0x99 && b[2] > 0) keys.push_back(b[1]);
    }
    fSeen = msgs.size();
    return keys;
  }
  size_t fSeen = 0;
  void LoadBasicRock() {
    const int item = m->CBoxDrumBeats->findText(QStringLiteral("BasicRock"));
    ASSERT_GT(item, 0);
    m->CBoxDrumBeats->setCurrentIndex(item);
    ASSERT_TRUE(t.prompts.Messages().isEmpty()) << t.prompts.Messages().join("; ").toStdString();
  }
};

TEST_F(FormShowTest, DrumKeysAreTheListsStartKeys) {
  TFormMain& m = Show();
  for (int track = 5; track <= 12; ++track)
    EXPECT_EQ(m.dP[track], DefaultDrumIndex[track - 5] + FirstDrumKey) << track;
  EXPECT_EQ(m.dP[6], 42);   // "42 Closed Hi-Hat"
  EXPECT_EQ(m.dP[8], 38);   // "38 Acoustic Snare"
  EXPECT_FALSE(m.ProjChange);
}

TEST_F(FormShowTest, RootsChannelAndTempoAfterStartUp) {
  TFormMain& m = Show();
  EXPECT_EQ(m.CBoxRoot1->currentText(), "C3");
  EXPECT_EQ(m.Root[1], 48);
  EXPECT_EQ(m.Root[2], 48);
  EXPECT_EQ(m.Root[3], 36);
  EXPECT_EQ(m.Root[4], 24);
  EXPECT_EQ(m.FChannel, 1);
  EXPECT_EQ(m.TimerBPM->Interval(), 94);
  EXPECT_EQ(m.TimerChord3->Interval(), 16);
  EXPECT_FALSE(m.ProjChange);
  ASSERT_TRUE(m.FMidiOut);
  EXPECT_EQ(m.FMidiOut->GetName(), "Virtual Synth");
  EXPECT_TRUE(m.SpBtnStop->isChecked());
}

TEST_F(FormShowTest, PlayAndSaveRespondOneSecondAfterStartUp) {
  QElapsedTimer shown;
  shown.start();
  TFormMain& m = Show();
  EXPECT_FALSE(m.StartupDone);
  EXPECT_FALSE(m.SpBtnPlay->isEnabled());
  EXPECT_FALSE(m.SpBtnSaveProj->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(m.StartupDone); }, 5000));
  EXPECT_GE(shown.elapsed(), 900);  // not before the second is up (a busy machine only adds)
  EXPECT_TRUE(m.SpBtnPlay->isEnabled());
  EXPECT_TRUE(m.ILLedPlay->isEnabled());
  EXPECT_TRUE(m.SpBtnSaveProj->isEnabled());
  EXPECT_FALSE(m.ProjChange);
}

TEST_F(FormShowTest, NoPlaybackDeviceDeletesTheSettingsAndEnds) {
  TNullAudioBackend none({}, {});
  t.services.audio = &none;
  const QString settings = t.services.paths.SettingsFile();
  w = std::make_unique<TWindows>(CreateWindows(t.services));
  {
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0\r\n");
  }
  EXPECT_THROW(w->FormMain->FormShow(), TProgramEnded);
  EXPECT_EQ(t.end.ExitCode, 1);
  EXPECT_FALSE(QFile::exists(settings));
  EXPECT_EQ(t.prompts.Messages(),
            QStringList{"Audio playback device could not be found. Please open the system's "
                        "sound settings and select and enable some playback device."});
  EXPECT_EQ(t.midi.Opens(0), 0);  // no MIDI device was opened
}

// A MIDI error while the first showing opens the output ends the program
// after a box with its message, with exit code 1.
TEST_F(FormShowTest, MidiErrorWhileOpeningEndsAfterItsMessage) {
  t.midi.FailOpen(0, 4, "device busy");
  w = std::make_unique<TWindows>(CreateWindows(t.services));
  EXPECT_THROW(w->FormMain->FormShow(), TProgramEnded);
  EXPECT_EQ(t.end.ExitCode, 1);
  ASSERT_EQ(t.prompts.Messages().size(), 1);
  EXPECT_TRUE(t.prompts.Messages()[0].contains("device busy")) << t.prompts.Messages()[0].toStdString();
  EXPECT_FALSE(w->FormMain->StartupDone);
}

// BasicRock's first bar, tick by tick as the step timer runs it: kick 36,
// closed hi-hat 42 and snare 38, also where the beat keeps a list's start
// index, and the crash 49 the bar-6 fill lands on.
TEST_F(FormShowTest, BasicRockSoundsWithItsOwnKeys) {
  TFormMain& m = Show();
  LoadBasicRock();
  DrumNoteOns();
  std::map<int, std::vector<int>> heard;  // tick 1..32 -> keys
  for (int tick = 1; tick <= 32; ++tick) {
    m.TimerBPMTimer();
    std::vector<int> keys = DrumNoteOns();
    if (!keys.empty()) heard[tick] = keys;
  }
  const std::map<int, std::vector<int>> expected{
      {1, {36, 49}}, {5, {42}},  {9, {42, 38}},  {13, {42}},
      {17, {36, 42}}, {21, {42}}, {25, {42, 38}}, {29, {42}}};
  EXPECT_EQ(heard, expected);
}

// Tracks 5 to 8 read row 32(L-1)+t-1 on every tick; tracks 9 to 12 read row
// 16(L-1)+(t-1)/2 on odd ticks only. Checked in bar 2, with keys of their own.
TEST_F(FormShowTest, DrumRowsFollowTheStepResolution) {
  TFormMain& m = Show();
  LoadBasicRock();
  for (int track = 5; track <= 12; ++track) {
    std::lock_guard lock(m.FCriticalSection);
    m.StrGrid.ClearColumn(track - 1);
  }
  m.CBoxDrum[7]->setCurrentIndex(49 - FirstDrumKey);   // crash, 32nd notes
  m.CBoxDrum[10]->setCurrentIndex(56 - FirstDrumKey);  // cowbell, sixteenths
  m.StrGrid.SetCells(6, 32 + 11, "1");  // track 7, bar 2 tick 12 (even)
  m.StrGrid.SetCells(9, 16 + 5, "1");   // track 10, bar 2 ticks 11 and 12: odd only
  m.StrGrid.SetCells(9, 3, "1");        // track 10, bar 1 ticks 7 and 8
  DrumNoteOns();
  std::map<std::pair<int, int>, std::vector<int>> heard;  // (bar, tick) -> keys
  for (int bar = 1; bar <= 2; ++bar)
    for (int tick = 1; tick <= 32; ++tick) {
      m.TimerBPMTimer();
      std::vector<int> keys = DrumNoteOns();
      if (!keys.empty()) heard[{bar, tick}] = keys;
    }
  const std::map<std::pair<int, int>, std::vector<int>> expected{
      {{1, 7}, {56}}, {{2, 11}, {56}}, {{2, 12}, {49}}};
  EXPECT_EQ(heard, expected);
}

// The same bar on the real step timer: the order of the hits is the beat's.
TEST_F(FormShowTest, ThreadBasicRockPlaysOnTheStepTimer) {
  TFormMain& m = Show();
  m.UpDownBPM->setValue(160.0);
  LoadBasicRock();
  DrumNoteOns();
  m.SpBtnPlayClick();
  std::vector<int> keys;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (int k : DrumNoteOns()) keys.push_back(k);
        return keys.size() >= 12;
      },
      10000));
  m.SpBtnStopClick();
  keys.resize(12);
  EXPECT_EQ(keys, (std::vector<int>{36, 49, 42, 42, 38, 42, 36, 42, 42, 42, 38, 42}));
}

}  // namespace
}  // namespace cantiva
