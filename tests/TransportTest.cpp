#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QCoreApplication>
#include <QTest>
#include <functional>

#include "app/FormMain.h"
#include "audio/RecordChain.h"
#include "midi/WaveTimer.h"
#include "platform/VirtualMidiOut.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"
#include "tests/RecordingMidiOut.h"

namespace cantiva {
namespace {

using namespace std::chrono;

struct TransportThreadTest : ::testing::Test {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  std::shared_ptr<test::TRecordingOut> out = std::make_shared<test::TRecordingOut>();

  void SetUp() override {
    m.FMidiOut = out;
    m.UpdateBPM();
    for (int track = 1; track <= 12; ++track) m.TrackBarVolChange(track);
    m.ProjChange = false;
  }
  void TearDown() override { m.SpBtnStopClick(); }
};

TEST_F(TransportThreadTest, TempoSetsThePeriods) {
  EXPECT_EQ(m.TimerBPM->Interval(), 94);
  EXPECT_EQ(m.TimerChord3->Interval(), 16);
  m.UpDownBPM->setValue(120.0);
  EXPECT_EQ(m.TimerBPM->Interval(), 62);
  EXPECT_EQ(m.TimerBPM->Resolution(), 62);
  EXPECT_EQ(m.TimerChord3->Interval(), 10);
  EXPECT_TRUE(m.ProjChange);
  m.UpDownBPMDblClick();
  EXPECT_EQ(m.TimerBPM->Interval(), 94);
  m.ProjChange = false;
  m.UpDownBPMDblClick();  // already 80: nothing changes
  EXPECT_FALSE(m.ProjChange);
  // Typing is refused, into the box and into its text field: when editing
  // ends, the text and the tempo are still 80.0.
  auto* edit = m.UpDownBPM->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  for (QWidget* target : {static_cast<QWidget*>(m.UpDownBPM), static_cast<QWidget*>(edit)}) {
    m.UpDownBPM->selectAll();
    QTest::keyClicks(target, "95");
    m.UpDownBPM->interpretText();
    EXPECT_EQ(edit->text(), QStringLiteral("80.0 BPM"));
    EXPECT_DOUBLE_EQ(m.UpDownBPM->value(), 80.0);
  }
  QTest::keyClick(m.UpDownBPM, Qt::Key_Up);
  EXPECT_DOUBLE_EQ(m.UpDownBPM->value(), 81.0);
  EXPECT_EQ(edit->text(), QStringLiteral("81.0 BPM"));
}

// A paste is refused as typing is: the box's own context menu offers none,
// and the text field, read-only, takes no middle-click paste nor drop.
TEST_F(TransportThreadTest, TempoBoxRefusesAPaste) {
  auto* edit = m.UpDownBPM->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  QGuiApplication::clipboard()->setText(QStringLiteral("85.55"));
  m.UpDownBPM->selectAll();
  bool menuShown = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    menuShown = true;
    for (QAction* a : menu->actions())
      if (a->text().contains(QStringLiteral("Paste")) && a->isEnabled()) a->trigger();
    menu->close();
  });
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), m.UpDownBPM->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(m.UpDownBPM, &menuEvent);
  EXPECT_TRUE(menuShown);
  m.UpDownBPM->interpretText();
  EXPECT_EQ(edit->text(), QStringLiteral("80.0 BPM"));
  EXPECT_DOUBLE_EQ(m.UpDownBPM->value(), 80.0);
  EXPECT_EQ(m.TimerBPM->Interval(), 94);
  EXPECT_TRUE(edit->isReadOnly());
  // The arrows still step.
  m.UpDownBPM->stepUp();
  EXPECT_EQ(edit->text(), QStringLiteral("81.0 BPM"));
}

TEST_F(TransportThreadTest, PlayLengthButton) {
  m.SpBtnRptClick();
  EXPECT_EQ(m.SpBtnRpt->text(), "1 x");
  EXPECT_EQ(m.SpBtnLength->text(), "0 min 19 s");
  EXPECT_EQ(m.ProgrBarSeqPlay->maximum(), 192);
  // A double-click as a window system delivers it: press, release,
  // double-click, release.
  QTest::mouseClick(m.SpBtnRpt, Qt::LeftButton);
  QTest::mouseDClick(m.SpBtnRpt, Qt::LeftButton);
  QTest::mouseRelease(m.SpBtnRpt, Qt::LeftButton);
  EXPECT_EQ(m.SpBtnRpt->text(), "PlayLength");
  EXPECT_EQ(m.SpBtnLength->text(), "Repeat");
  EXPECT_EQ(m.TotCells, 96);
  EXPECT_EQ(m.ProgrBarSeqPlay->value(), 0);
  m.UpDownBPM->setValue(120.0);
  EXPECT_EQ(m.SpBtnLength->text(), "Repeat");
}

TEST_F(TransportThreadTest, StrumLeavesOneStrumPeriodApart) {
  m.StrGrid.SetCells(0, 0, "72");  // melody marks the step's time
  m.StrGrid.SetCells(2, 0, "60");
  m.SpBtnPlayClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return out->Messages().size() >= 6; }, 3000));
  m.SpBtnStopClick();
  const auto msgs = out->Messages();
  steady_clock::time_point step{};
  std::vector<double> strum;
  for (const auto& msg : msgs) {
    if (msg.bytes == std::vector<uint8_t>{0x90, 72, 126}) step = msg.time;
    if (msg.bytes[0] == 0x92) strum.push_back(duration<double, std::milli>(msg.time - step).count());
  }
  ASSERT_EQ(strum.size(), 3u);
  // Never early; late only by what a busy machine may add.
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(strum[i], 16.0 * (i + 1) - 2.0) << i;
    EXPECT_LT(strum[i], 16.0 * (i + 1) + 15.0) << i;
  }
  EXPECT_LT(strum[0], strum[1]);
  EXPECT_LT(strum[1], strum[2]);
}

TEST_F(TransportThreadTest, PauseKeepsThePositionAndStopResetsIt) {
  for (int r = 0; r < 192; ++r) m.StrGrid.SetCells(4, r, "1");
  m.SpBtnPlayClick();
  EXPECT_TRUE(m.SpBtnPlay->isChecked());
  EXPECT_TRUE(m.ILLedPlay->Active());
  ASSERT_TRUE(QTest::qWaitFor([&] { return out->Messages().size() >= 3; }, 3000));
  // Loggers left enabled (as a record start that failed leaves them) are
  // disabled by the pause, last of its steps.
  ASSERT_NE(m.RecChain, nullptr);
  for (TRecordFormat f : {TRecordFormat::Wave, TRecordFormat::OggVorbis}) m.RecChain->SetLoggerEnabled(f, true);
  m.SpBtnPauseClick();
  EXPECT_TRUE(m.Paused);
  EXPECT_TRUE(m.ILLedPause->Active());
  EXPECT_FALSE(m.RecChain->LoggerEnabled(TRecordFormat::Wave));
  EXPECT_FALSE(m.RecChain->LoggerEnabled(TRecordFormat::OggVorbis));
  const int tag = m.TimerBPM->Tag;
  const int lnr = m.Lnr;
  EXPECT_GT(tag, 1);
  QTest::qWait(250);
  EXPECT_EQ(m.TimerBPM->Tag, tag);
  // Pause sent All Notes Off on every channel.
  const auto msgs = out->Take();
  int offs = 0;
  for (const auto& msg : msgs) offs += msg.bytes[1] == 123 && (msg.bytes[0] & 0xF0) == 0xB0;
  EXPECT_EQ(offs, 16);
  // Play goes on with the tick that was next: no silent tick.
  m.SpBtnPlayClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !out->Messages().empty(); }, 3000));
  EXPECT_EQ(m.Lnr, lnr);
  m.SpBtnStopClick();
  EXPECT_EQ(m.TimerBPM->Tag, 0);
  EXPECT_EQ(m.Lnr, 1);
  EXPECT_FALSE(m.Playing());
  EXPECT_TRUE(m.ILLedStop->Active());
  EXPECT_EQ(m.LblTime->text(), "00:00:00.000");
}

TEST_F(TransportThreadTest, TransportLeavesProjChangeAndStopRestoresVolumes) {
  for (bool changed : {false, true}) {
    m.ProjChange = changed;
    m.SpBtnPlayClick();
    {
      std::lock_guard l(m.FCriticalSection);
      m.TrVol[3] = 6;  // faded
    }
    m.SpBtnStopClick();
    EXPECT_EQ(m.ProjChange, changed);
    EXPECT_EQ(m.TrVol[3], 126);
  }
  m.TrackBarVol[2]->setValue(-50);
  EXPECT_EQ(m.TrVol[2], 50);
}

TEST_F(TransportThreadTest, EndOfPlayTimerPressesStopOnTheUiThread) {
  m.SpBtnPlayClick();
  m.TimerStop->SetEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.Playing(); }, 3000));
  EXPECT_TRUE(m.SpBtnStop->isChecked());
  EXPECT_FALSE(m.TimerStop->Enabled());
  EXPECT_EQ(m.TimerStop->Tag, 0);
}

TEST_F(TransportThreadTest, StopCompletesWhatWaited) {
  m.SpBtnPlayClick();
  m.PropOKStop = true;
  m.WillOpenProj = true;
  m.SpBtnStopClick();
  EXPECT_FALSE(m.PropOKStop);
  EXPECT_TRUE(m.WillOpenProj);  // only the first case that applies runs
  m.SpBtnPlayClick();
  m.SpBtnStopClick();
  EXPECT_FALSE(m.WillOpenProj);
}

TEST_F(TransportThreadTest, StopAlsoHaltsTheEndOfPlayTimer) {
  m.SpBtnPlayClick();
  m.TimerStop->SetEnabled(true);
  m.SpBtnStopClick();
  EXPECT_FALSE(m.TimerStop->Enabled());
  m.SpBtnPlayClick();
  QTest::qWait(1300);
  EXPECT_TRUE(m.Playing());
}

// A Play pressed while the output still prepares to sound (the built-in
// synth loading its soundfont) shows Play at once, sends no step and starts
// when the output can sound; Stop or Pause meanwhile calls it off.
TEST(PlayWaitThreadTest, PlayStartsWhenTheOutputCanSoundUnlessCalledOff) {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  m.FormShow();
  m.TimerMessTimer();  // a normal run ends its start-up dialogue in the first tick
  for (int r = 0; r < 96; r += 2) m.StrGrid.SetCells(0, r, "60");
  const auto noteOns = [&] {
    int n = 0;
    for (const auto& e : t.midi.Messages(0)) n += (e.Bytes[0] & 0xF0) == 0x90 && e.Bytes.size() == 3 && e.Bytes[2] > 0;
    return n;
  };
  const auto waitUntil = [](const std::function<bool()>& done) {
    const auto until = steady_clock::now() + seconds(5);
    while (!done() && steady_clock::now() < until) QTest::qWait(5);
    return done();
  };

  t.midi.SetLoading(0, true);
  m.SpBtnPlayClick();
  EXPECT_TRUE(m.SpBtnPlay->isChecked());
  QTest::qWait(300);  // three steps at 80 BPM
  EXPECT_FALSE(m.Playing());
  EXPECT_EQ(noteOns(), 0);
  t.midi.SetLoading(0, false);
  EXPECT_TRUE(waitUntil([&] { return m.Playing(); }));
  EXPECT_TRUE(waitUntil([&] { return noteOns() > 0; }));
  m.SpBtnStopClick();

  const std::vector<std::pair<const char*, void (TFormMain::*)()>> calls = {
      {"Stop", &TFormMain::SpBtnStopClick}, {"Pause", &TFormMain::SpBtnPauseClick}};
  for (const auto& [name, callOff] : calls) {
    SCOPED_TRACE(name);
    t.midi.SetLoading(0, true);
    m.SpBtnPlayClick();
    (m.*callOff)();
    t.midi.SetLoading(0, false);
    QTest::qWait(100);
    EXPECT_FALSE(m.Playing());
    EXPECT_FALSE(m.Paused);
    EXPECT_TRUE(m.SpBtnStop->isChecked());
  }
}

// Pause in the middle of a strum at 80 BPM (root out, third and fifth still
// to come): after Pause's All Notes Off no Note On follows. Each try waits for
// a strum's root and pauses at once; a busy machine may make a try land after
// the strum, which still has to stay silent.
TEST(PauseThreadTest, NoNoteOnAfterPausesSilence) {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  m.FormShow();
  m.TimerMessTimer();  // a normal run ends its start-up dialogue in the first tick
  ASSERT_EQ(m.TimerChord3->Interval(), 16);
  for (int r = 0; r < 96; r += 2) m.StrGrid.SetCells(2, r, "60");
  const auto isNoteOn = [](const TVirtualMidiEvent& e) {
    return (e.Bytes[0] & 0xF0) == 0x90 && e.Bytes.size() == 3 && e.Bytes[2] > 0;
  };
  int cut = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    size_t seen = t.midi.Messages(0).size();
    m.SpBtnPlayClick();
    bool root = false;
    const auto until = steady_clock::now() + seconds(5);
    while (!root && steady_clock::now() < until) {
      QCoreApplication::processEvents();
      const auto msgs = t.midi.Messages(0);
      for (size_t i = seen; i < msgs.size(); ++i)
        root = root || (isNoteOn(msgs[i]) && msgs[i].Bytes[0] == 0x92 && msgs[i].Bytes[1] == 60);
      seen = msgs.size();
    }
    ASSERT_TRUE(root);
    m.SpBtnPauseClick();
    ASSERT_TRUE(m.Paused);
    QTest::qWait(150);  // longer than the rest of a strum
    const auto msgs = t.midi.Messages(0);
    size_t off = seen;
    while (off < msgs.size() && !(msgs[off].Bytes[0] == 0xB0 && msgs[off].Bytes[1] == 123)) ++off;
    ASSERT_LT(off, msgs.size()) << "Pause sent no All Notes Off";
    int strumNotes = 0;
    for (size_t i = seen; i < off; ++i) strumNotes += isNoteOn(msgs[i]);
    cut += strumNotes < 2;
    for (size_t i = off; i < msgs.size(); ++i)
      EXPECT_FALSE(isNoteOn(msgs[i])) << "attempt " << attempt << ": note " << int(msgs[i].Bytes[1]);
    m.SpBtnStopClick();
  }
  RecordProperty("strums_cut", cut);
}

}  // namespace
}  // namespace cantiva
