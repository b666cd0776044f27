/*
 * Checks the on-screen piano keyboard of the main window. This covers where each key sits, its
 * colours and hints, the MIDI bytes sent when it is clicked, key resets, and the key and progress
 * displays that the step timer thread posts back to the UI thread. TKeysWindow adds the output
 * device names so the virtual synth becomes FMidiOut. It sets channel 1 and clears recorded
 * events, and its destructor stops playback so no timer thread outlives the window. The thread
 * tests fill track 1 with alternating notes 60 and 61 at 160 BPM, then let the real timer play
 * them.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <thread>

#include "app/FormMain.h"
#include "app/Keyboard.h"
#include "midi/UnitMidiOut.h"
#include "midi/WaveTimer.h"
#include "sequencer/Tempo.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"

namespace cantiva {
namespace {

using TBytes = std::vector<std::vector<uint8_t>>;

struct TKeysWindow {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;

  TKeysWindow() {
    m.CBoxMOut->addItems(OutputDeviceNames());  // the virtual synth becomes FMidiOut
    m.FChannel = 1;
    t.midi.ClearEvents();
  }
  ~TKeysWindow() { m.SpBtnStopClick(); }
  // Key is indexed by MIDI note; only notes 24 to 96 have a key.
  uint32_t Color(int note) const { return m.Key[size_t(note)]->Color(); }
};

TEST(Keyboard, KeysLieAsOnAPiano) {
  TKeysWindow x;
  // 43 white keys, 16 pixels wide each, make the 688-pixel width.
  EXPECT_EQ(x.m.PanelKeys->size(), QSize(688, 88));
  int whites = 0, blacks = 0;
  for (int n = 0; n < 128; ++n) {
    auto* key = x.m.findChild<TColorButton*>(QStringLiteral("Key%1").arg(n));
    ASSERT_EQ(key != nullptr, n >= 24 && n <= 96) << n;
    if (!key) continue;
    EXPECT_EQ(key, x.m.Key[size_t(n)]);
    EXPECT_EQ(key->Tag(), n);
    EXPECT_EQ(key->parentWidget(), x.m.PanelKeys);
    EXPECT_EQ(key->cursor().shape(), Qt::PointingHandCursor);
    // Hints stay empty until InitKeyButtons runs.
    EXPECT_TRUE(key->toolTip().isEmpty());  // hints come with the first showing
    (IsBlackKey(n) ? blacks : whites)++;
  }
  EXPECT_EQ(whites, 43);
  EXPECT_EQ(blacks, 30);

  struct TCase {
    int note;
    QRect place;
    uint32_t idle;
    const char* hint;
  };
  // White keys step 16 pixels from note 24. Note 60 has 21 white keys before it, so it starts at x
  // 336. A black key sits 8 pixels right of the white key before it and is 58 tall, so note 61
  // starts at x 344.
  const TCase cases[] = {
      {24, {0, 0, 16, 88}, 0xFFFFFFFF, "MIDI Note #24\r\nC0"},
      {25, {8, 0, 16, 58}, 0xFF000000, "MIDI Note #25\r\nC#0"},
      {26, {16, 0, 16, 88}, 0xFFFFFFFF, "MIDI Note #26\r\nD0"},
      {29, {48, 0, 16, 88}, 0xFFFFFFFF, "MIDI Note #29\r\nF0"},
      {30, {56, 0, 16, 58}, 0xFF000000, "MIDI Note #30\r\nF#0"},
      {60, {336, 0, 16, 88}, 0xFFFFFFFF, "MIDI Note #60\r\nC3"},
      {61, {344, 0, 16, 58}, 0xFF000000, "MIDI Note #61\r\nC#3"},
      {94, {648, 0, 16, 58}, 0xFF000000, "MIDI Note #94\r\nA#5"},
      {95, {656, 0, 16, 88}, 0xFFFFFFFF, "MIDI Note #95\r\nB5"},
      {96, {672, 0, 16, 88}, 0xFFFFFFFF, "MIDI Note #96\r\nC6"},
  };
  x.m.InitKeyButtons();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(x.m.Key[size_t(c.note)]->geometry(), c.place);
    EXPECT_EQ(x.Color(c.note), c.idle);
    EXPECT_EQ(x.m.Key[size_t(c.note)]->toolTip(), c.hint);
  }
  // A black key lies over the two white keys beside it.
  EXPECT_GT(x.m.PanelKeys->children().indexOf(x.m.Key[61]), x.m.PanelKeys->children().indexOf(x.m.Key[62]));
  // x 350 falls inside both 60 (336 to 352) and 61 (344 to 360). At y 20 the black key is hit; at
  // y 70, below its 58-pixel height, the white key is hit.
  EXPECT_EQ(x.m.PanelKeys->childAt(350, 20), x.m.Key[61]);
  EXPECT_EQ(x.m.PanelKeys->childAt(350, 70), x.m.Key[60]);
}

TEST(Keyboard, MousePlaysOnTheCurrentChannel) {
  struct TCase {
    int note;
    uint8_t channel, velocity;
    TBytes sent;
    uint32_t idle;
  };
  // The status byte is 0x90 or 0x80 plus the channel minus 1, so channel 16 gives 0x9F and 0x8F.
  // Note On takes SelChVol as its velocity, and Note Off always sends 0.
  const TCase cases[] = {
      {60, 1, 126, {{0x90, 60, 126}, {0x80, 60, 0}}, 0xFFFFFFFF},
      {61, 1, 126, {{0x90, 61, 126}, {0x80, 61, 0}}, 0xFF000000},
      {24, 4, 0, {{0x93, 24, 0}, {0x83, 24, 0}}, 0xFFFFFFFF},  // a muted track's key sends velocity 0
      {96, 16, 1, {{0x9F, 96, 1}, {0x8F, 96, 0}}, 0xFFFFFFFF},
  };
  TKeysWindow x;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.note);
    x.m.FChannel = c.channel;
    x.m.SelChVol = c.velocity;
    QTest::mousePress(x.m.Key[size_t(c.note)], Qt::LeftButton);
    // A pressed key shows 0xFF778899 until it is released.
    EXPECT_EQ(x.Color(c.note), 0xFF778899u);
    QTest::mouseRelease(x.m.Key[size_t(c.note)], Qt::LeftButton);
    EXPECT_EQ(x.Color(c.note), c.idle);
    EXPECT_EQ(x.t.midi.MessageBytes(0), c.sent);
    // Key clicks go out on the live path, not through the sequencer.
    for (const TVirtualMidiEvent& e : x.t.midi.Messages(0)) EXPECT_TRUE(e.Live) << "on the live path";
    x.t.midi.ClearEvents();
  }
  // Any mouse button plays.
  QTest::mousePress(x.m.Key[62], Qt::RightButton);
  EXPECT_EQ(x.Color(62), 0xFF778899u);
  QTest::mouseRelease(x.m.Key[62], Qt::RightButton);
  EXPECT_EQ(x.t.midi.MessageCount(0), 2u);
}

TEST(Keyboard, ResetKeysRestoresEveryKeyAndCaption) {
  TKeysWindow x;
  for (int n : {24, 25, 60, 61, 96}) x.m.ShowPlayKey(uint8_t(n));
  // Notes outside 24 to 96 have no key, so ShowPlayKey leaves the display unchanged.
  for (int n : {0, 23, 97, 120}) x.m.ShowPlayKey(uint8_t(n));  // no key: nothing changes
  EXPECT_EQ(x.Color(61), 0xFF778899u);
  x.m.SpBtnTrack[2]->setText(QStringLiteral("x"));
  // ResetKeys restores both the idle colours and the track button captions.
  x.m.ResetKeys();
  for (int n = 24; n <= 96; ++n) EXPECT_EQ(x.Color(n), IsBlackKey(n) ? 0xFF000000u : 0xFFFFFFFFu) << n;
  for (int track = 1; track <= 4; ++track)
    EXPECT_EQ(x.m.SpBtnTrack[track]->text(), QStringLiteral("Track %1").arg(track));
}

// Everything the step posts from the timer thread lands in call order.
struct KeyDisplayThreadTest : ::testing::Test {
  TKeysWindow x;
  TFormMain& m = x.m;
  void SetUp() override {
    // UpdateBPM and the volume calls set up the timer and the track levels before any play starts.
    m.UpdateBPM();
    m.UpDownBPM->setValue(160.0);
    for (int track = 1; track <= 12; ++track) m.TrackBarVolChange(track);
    // Track 1 alternates 60 and 61 on every row, so consecutive notes light different keys.
    for (int row = 0; row < 96; ++row) m.StrGrid.SetCells(0, row, QString::number(60 + row % 2));
  }
};

TEST_F(KeyDisplayThreadTest, StepResetsThenLightsTheSelectedTracksNote) {
  m.SpBtnPlayClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return x.t.midi.MessageCount(0) >= 8; }, 5000));
  m.SpBtnPauseClick();
  // Processing events lets the displays posted from the timer thread land before the colours are
  // read.
  QCoreApplication::processEvents();
  // Each note resets the keys first, then lights its own: the last note
  // played is lit, the one before it is not.
  uint8_t last = 0;
  // Finds the last Note On sent on channel 1.
  for (const auto& msg : x.t.midi.MessageBytes(0))
    if (msg.size() == 3 && msg[0] == 0x90) last = msg[1];
  ASSERT_TRUE(last == 60 || last == 61);
  const int other = last == 60 ? 61 : 60;
  EXPECT_EQ(x.Color(last), 0xFF778899u);
  EXPECT_EQ(x.Color(other), IdleKeyColor(other));
}

TEST_F(KeyDisplayThreadTest, NoTickDisplayLandsAfterStop) {
  // In the one-pass mode the step also posts its clock and progress displays.
  m.SpBtnRptClick();  // one pass: the step shows its progress
  m.SpBtnPlayClick();
  // The UI thread does not run while the ticks post their displays.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  // A sleep loop runs instead of the event loop, so the posted displays pile up unhandled for at
  // least 400 ms and six messages.
  while (std::chrono::steady_clock::now() < until || x.t.midi.MessageCount(0) < 6)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  m.SpBtnStopClick();
  QCoreApplication::processEvents();
  QTest::qWait(50);
  // None of the displays queued before the stop may land after it: the clock, the progress bar and
  // the keys must all be back at rest.
  EXPECT_EQ(m.LblTime->text(), ClockText(0));
  EXPECT_EQ(m.ProgrBarSeqPlay->value(), 0);
  for (int n = 24; n <= 96; ++n) EXPECT_EQ(x.Color(n), IdleKeyColor(n)) << n;
  // A later play shows its ticks again.
  m.SpBtnPlayClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.ProgrBarSeqPlay->value() > 0; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return x.Color(60) != 0xFFFFFFFFu || x.Color(61) != 0xFF000000u; }, 5000));
}

}  // namespace
}  // namespace cantiva
