#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include "app/FormMain.h"
#include "midi/UnitMidiOut.h"
#include "midi/WaveTimer.h"
#include "tests/Fixture.h"
#include "tests/RecordingMidiOut.h"

namespace cantiva {
namespace {

// A key press as the window system delivers it, passed up the parents.
void Press(QWidget* w, int key) {
  QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

struct ShortcutsThreadTest : ::testing::Test {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  std::shared_ptr<test::TRecordingOut> out = std::make_shared<test::TRecordingOut>();
  void SetUp() override {
    m.FMidiOut = out;
    m.UpdateBPM();
  }
  void TearDown() override { m.SpBtnStopClick(); }
};

TEST_F(ShortcutsThreadTest, EnterAndTheMediaKeyWaitForTheEndOfStartUp) {
  Press(&m, Qt::Key_Return);
  Press(&m, Qt::Key_MediaTogglePlayPause);
  EXPECT_FALSE(m.Playing());
  m.StartupDone = true;
  Press(&m, Qt::Key_Return);
  EXPECT_TRUE(m.Playing());
  // The media key toggles: playing it pauses, paused it plays.
  Press(&m, Qt::Key_MediaTogglePlayPause);
  EXPECT_TRUE(m.Paused);
  Press(&m, Qt::Key_MediaTogglePlayPause);
  EXPECT_TRUE(m.Playing());
  // Pause pauses while playing and never resumes.
  Press(&m, Qt::Key_Pause);
  EXPECT_TRUE(m.Paused);
  Press(&m, Qt::Key_Pause);
  EXPECT_FALSE(m.Playing());
}

// Keyboards send Play/Pause as any of three codes; each one toggles.
TEST_F(ShortcutsThreadTest, EveryMediaPlayPauseCodeToggles) {
  m.StartupDone = true;
  for (int key : {Qt::Key_MediaPlay, Qt::Key_MediaPause, Qt::Key_MediaTogglePlayPause}) {
    SCOPED_TRACE(key);
    m.SpBtnStopClick();
    Press(&m, key);
    EXPECT_TRUE(m.Playing());
    Press(&m, key);
    EXPECT_TRUE(m.Paused);
    EXPECT_FALSE(m.Playing());
    Press(&m, key);
    EXPECT_TRUE(m.Playing());
  }
}

TEST_F(ShortcutsThreadTest, KeysReachTheWindowFromTheTempoBox) {
  m.StartupDone = true;
  Press(m.UpDownBPM, Qt::Key_Return);
  EXPECT_TRUE(m.Playing());
}

TEST_F(ShortcutsThreadTest, EscapeSilencesAndEndsWithExitCodeZero) {
  m.ProjChange = true;
  out->Take();
  EXPECT_THROW(m.FormKeyDown(Qt::Key_Escape), TProgramEnded);
  EXPECT_EQ(t.end.ExitCode, 0);
  EXPECT_EQ(out->Take().size(), 16u);  // All Notes Off on every channel
  EXPECT_TRUE(t.prompts.ShownItems().empty());  // nothing asked
}

// Escape is the way out even when the output refuses every message: the
// failure is told on stderr, no box holds the end.
TEST(ShortcutsTest, EscapeEndsAlthoughTheOutputFails) {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  SetMidiOutBackend(&t.midi);
  m.FMidiOut = AcquireMidiOutput(0);
  t.midi.FailSend(0, 11, QStringLiteral("The MIDI port refused the message."));
  testing::internal::CaptureStderr();
  EXPECT_THROW(m.FormKeyDown(Qt::Key_Escape), TProgramEnded);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(t.end.ExitCode, 0);
  EXPECT_TRUE(t.prompts.ShownItems().empty());
  EXPECT_NE(err.find("The MIDI port refused the message."), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  t.midi.ClearFailures();
}

}  // namespace
}  // namespace cantiva
