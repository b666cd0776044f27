#include <gtest/gtest.h>

#include <QTest>

#include "app/FormMain.h"
#include "midi/UnitMidiOut.h"
#include "midi/WaveTimer.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"

namespace cantiva {
namespace {

// A lasting failure of the output while the song plays, through the virtual
// backend: drums on every step and a chord strum on every other one.
struct MidiPlayErrorThreadTest : ::testing::Test {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;

  void SetUp() override {
    SetMidiOutBackend(&t.midi);
    m.FMidiOut = AcquireMidiOutput(0);
    for (int r = 0; r < 192; ++r) m.StrGrid.SetCells(4, r, "1");
    for (int k = 0; k < 96; ++k) m.StrGrid.SetCells(2, k, "60");
    m.UpdateBPM();
    for (int track = 1; track <= 12; ++track) m.TrackBarVolChange(track);
  }
  void TearDown() override {
    t.midi.ClearFailures();
    m.SpBtnStopClick();
    m.FMidiOut.reset();
  }
  bool Sent(size_t n) {
    return QTest::qWaitFor([&] { return t.midi.MessageCount(0) >= n; }, 3000);
  }
};

TEST_F(MidiPlayErrorThreadTest, FailedSendStopsThePlayAndIsShownOnce) {
  m.SpBtnPlayClick();
  ASSERT_TRUE(Sent(12));
  testing::internal::CaptureStderr();
  t.midi.FailSend(0, 11, QStringLiteral("The MIDI port refused the message."));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.Playing(); }, 3000)) << "the play goes on";
  QTest::qWait(300);  // what a still-running timer would do meanwhile
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(t.prompts.Messages(), QStringList{"The MIDI port refused the message."});
  EXPECT_TRUE(err.empty()) << err;
  EXPECT_FALSE(m.TimerChord3->Enabled());
  EXPECT_FALSE(m.TimerClock->Enabled());
  EXPECT_TRUE(m.SpBtnStop->isChecked());
  EXPECT_EQ(m.TimerBPM->Tag, 0) << "Stop's resets are done although its All Notes Off failed";
  EXPECT_EQ(m.Lnr, 1);

  // Once the output works again, so does the next play.
  t.midi.ClearFailures();
  const size_t before = t.midi.MessageCount(0);
  m.SpBtnPlayClick();
  EXPECT_TRUE(Sent(before + 20));
  EXPECT_TRUE(m.Playing());
  EXPECT_EQ(t.prompts.Messages().size(), 1);
}

}  // namespace
}  // namespace cantiva
