#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

#include "app/FormProp.h"
#include "app/ProgramEntry.h"
#include "app/PropFile.h"
#include "midi/UnitMidiIn.h"
#include "midi/UnitMidiOut.h"
#include "midi/WaveTimer.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"
#include "tests/TestFiles.h"

namespace cantiva {
namespace {

// Device lists that a test can change between two openings of the dialog.
class TListedAudio final : public TNullAudioBackend {
public:
  TListedAudio() : TNullAudioBackend({}, {}) {}
  QStringList PlaybackDeviceNames() override { return Playback; }
  QStringList CaptureDeviceNames() override { return Capture; }
  QStringList Playback{QStringLiteral("Out A"), QStringLiteral("Out B")};
  QStringList Capture{QStringLiteral("In A"), QStringLiteral("In B")};
};

// A shown main window with two MIDI outputs, two playback and two capture
// devices and two MIDI inputs, the settings file in a temporary folder.
struct TPropWindow {
  test::TTestServices t;
  TListedAudio audio;
  TVirtualMidiOut midi{QStringList{QStringLiteral("Synth"), QStringLiteral("Port 2")}};
  TVirtualMidiIn midiIn{QStringList{QStringLiteral("Keys 1"), QStringLiteral("Keys 2")}};
  std::unique_ptr<TWindows> w;

  TPropWindow() {
    t.services.audio = &audio;
    SetMidiOutBackend(&midi);
    FinalizeUnitMidiIn();
    SetMidiInBackend(&midiIn);
    // The first start finds no settings file.
    QFile::remove(t.services.paths.SettingsFile());
    Start();
  }
  ~TPropWindow() {
    w.reset();
    FinalizeUnitMidiIn();
    SetMidiInBackend(&t.midiIn);
  }
  // A fresh start of the program on the same folders.
  void Start() {
    w.reset();
    w = std::make_unique<TWindows>(CreateWindows(t.services));
    m().FormShow();
    // A normal run's start-up dialogue ends within its first tick; a first
    // run's would open the dialog these tests open themselves.
    if (m().ChooseProp) {
      m().TimerMess->SetEnabled(false);
      // What the dialogue sets up around the dialog it would open.
      d().SpBtnWaveClick();
      for (int ch = 16; ch >= 1; --ch) {
        m().SpinBoxCh->setValue(ch);
        m().DoChChange();
      }
    } else
      m().TimerMessTimer();
    midi.ClearEvents();
  }
  TFormMain& m() { return *w->FormMain; }
  TFormProp& d() { return *w->FormProp; }
  QString File() const { return t.services.paths.SettingsFile(); }
  QStringList FileLines() const {
    TTextBuffer b;
    if (!QFileInfo::exists(File())) return {};
    b.LoadFromFile(File());
    return b.Lines();
  }
  // Opens the dialog through the Properties button; act runs while it is up
  // and must close it.
  void Open(const std::function<void(TFormProp&)>& act) {
    bool ran = false;
    QTimer::singleShot(0, &m(), [&] {
      ran = true;
      act(d());
      if (d().isVisible()) {
        ADD_FAILURE() << "the dialog stayed open";
        d().reject();
      }
    });
    m().BtnPropClick();
    ASSERT_TRUE(ran) << "the dialog did not open";
  }
  // The program changes the apply sent, as channel and program.
  std::vector<std::pair<int, int>> ProgramChanges(int device) const {
    std::vector<std::pair<int, int>> l;
    for (const auto& b : midi.MessageBytes(device))
      if (b.size() == 2 && (b[0] & 0xF0) == 0xC0) l.emplace_back((b[0] & 0x0F) + 1, b[1]);
    return l;
  }
  bool WaitApplied() {
    return QTest::qWaitFor([&] { return !m().TimerProp->Enabled(); }, 5000);
  }
};

TEST(PropDialogTest, OkWithNothingChangedOnlyWritesTheFile) {
  // Pressing a record-format button is no change to apply either.
  for (const bool ogg : {false, true}) {
    SCOPED_TRACE(ogg ? "Ogg chosen" : "as shown");
    TPropWindow x;
    ASSERT_TRUE(x.m().ChooseProp);  // no settings file yet
    x.Open([&](TFormProp& d) {
      EXPECT_EQ(d.CBoxMOut->count(), 2);
      EXPECT_EQ(d.CBoxPlay->currentText(), "Out A");
      EXPECT_EQ(d.CBoxRec->currentText(), "In A");
      EXPECT_FALSE(d.CheckBoxMIn[2]->isHidden());
      EXPECT_TRUE(d.CheckBoxMIn[3]->isHidden());
      if (ogg) d.SpBtnOgg->click();
      d.SpBtnOK->click();
    });
    EXPECT_FALSE(x.m().PropCancel);
    EXPECT_FALSE(x.m().ChooseProp);
    EXPECT_FALSE(x.m().TimerProp->Enabled());
    EXPECT_EQ(x.midi.MessageCount(0), 0u);
    TPropSettings expected = x.m().PropSettings();
    expected.SpBtnWave = !ogg;
    EXPECT_EQ(x.FileLines(), PropFileLines(expected));
    EXPECT_EQ(x.m().sRExt, ogg ? ".ogg" : ".wav");
    EXPECT_EQ(x.m().SaveRecDlgFilter, ogg ? "OggVorbisFile|*.ogg;" : "WaveFile|*.wav;");
  }
}

TEST(PropDialogTest, TheShownChannelAgainstTheLastSetUpCountsAsAChange) {
  // Track 2 selected last, its program differs from channel 1's shown in the
  // dialog: everything is applied again and track 2 ends selected.
  TPropWindow x;
  x.m().SpBtnTrack1Click(2);
  x.midi.ClearEvents();
  x.Open([](TFormProp& d) { d.SpBtnOK->click(); });
  ASSERT_TRUE(x.m().TimerProp->Enabled());
  ASSERT_TRUE(x.WaitApplied());
  const auto changes = x.ProgramChanges(0);
  ASSERT_GE(changes.size(), 5u);
  EXPECT_EQ(changes[0], std::make_pair(4, 33));
  EXPECT_EQ(changes[3], std::make_pair(1, 1));
  EXPECT_EQ(changes.back(), std::make_pair(2, 25));
  EXPECT_TRUE(x.m().SpBtnTrack[2]->isChecked());
  EXPECT_EQ(x.m().SpinBoxCh->value(), 2);
  EXPECT_FALSE(x.FileLines().isEmpty());
}

TEST(PropDialogTest, OkWithChangesWhilePlayingStopsAppliesStepByStepAndPlaysAgain) {
  TPropWindow x;
  x.m().SpBtnPlayClick();
  ASSERT_TRUE(x.m().TimerBPM->Enabled());
  x.Open([](TFormProp& d) {
    d.CBoxMOut->setCurrentIndex(1);
    d.SpinBoxCh->setValue(3);
    d.CBoxMInstr->setCurrentIndex(40);
    d.CBoxPlay->setCurrentIndex(1);
    d.CBoxRec->setCurrentIndex(1);
    d.CBoxSRate->setCurrentIndex(0);
    d.CBoxBits->setCurrentIndex(3);
    d.CheckBoxMIn[2]->click();
    d.SpBtnOK->click();
  });
  // Stopped; the instruments are back at once, the rest waits for the timer.
  TFormMain& m = x.m();
  EXPECT_FALSE(m.TimerBPM->Enabled());
  EXPECT_TRUE(m.SpBtnStop->isChecked());
  EXPECT_TRUE(m.PropPlaying);
  EXPECT_FALSE(m.PropOKStop);
  EXPECT_TRUE(m.TimerProp->Enabled());
  EXPECT_EQ(m.TimerProp->Tag, 0);
  EXPECT_EQ(m.CBoxInstrTr[3]->currentIndex(), 40);
  EXPECT_EQ(x.midi.Opens(1), 0);

  // The seven steps, driven here one by one.
  const auto step = [&](int n) {
    m.TimerPropTimer();
    EXPECT_EQ(m.TimerProp->Tag, n % 7);
  };
  step(1);
  EXPECT_EQ(x.midi.Opens(1), 1);
  EXPECT_EQ(m.CBoxMOut->currentIndex(), 1);
  const auto changes = x.ProgramChanges(1);
  ASSERT_EQ(changes.size(), 5u);  // channels 4 to 1, then track 3 selected again
  EXPECT_EQ(changes[0], std::make_pair(4, 33));
  EXPECT_EQ(changes[3], std::make_pair(1, 1));
  EXPECT_EQ(changes[4], std::make_pair(3, 40));
  EXPECT_FALSE(m.CheckBoxMIn[2]->isChecked());
  EXPECT_FALSE(x.midiIn.IsOpen(1));
  step(2);
  EXPECT_TRUE(m.CheckBoxMIn[2]->isChecked());
  EXPECT_TRUE(x.midiIn.IsOpen(1));
  EXPECT_FALSE(x.midiIn.IsOpen(0));
  EXPECT_EQ(m.CBoxPlay->currentIndex(), 0);
  step(3);
  EXPECT_EQ(m.CBoxPlay->currentIndex(), 1);
  EXPECT_EQ(m.CBoxRec->currentIndex(), 0);
  step(4);
  EXPECT_EQ(m.CBoxRec->currentIndex(), 1);
  EXPECT_EQ(m.iSampleRate, 48000u);
  step(5);
  EXPECT_EQ(m.iSampleRate, 11025u);
  EXPECT_EQ(m.iBits, 24);
  step(6);
  EXPECT_EQ(m.iBits, 32);
  EXPECT_TRUE(x.FileLines().isEmpty());
  EXPECT_FALSE(m.TimerBPM->Enabled());
  step(7);
  EXPECT_FALSE(m.TimerProp->Enabled());
  EXPECT_FALSE(m.PropPlaying);
  EXPECT_TRUE(m.TimerBPM->Enabled());
  const QStringList lines = x.FileLines();
  ASSERT_EQ(lines.size(), PropFileLineCount);
  EXPECT_EQ(lines[2], "1");
  EXPECT_EQ(lines[PropLineMOut], "1");
  EXPECT_EQ(lines[PropLineInstrTr1 + 2], "40");
  EXPECT_EQ(lines[PropLineSRate], "0");
  EXPECT_EQ(lines[PropLineBits], "3");
  EXPECT_EQ(lines[PropLinePlay], "1");
  EXPECT_EQ(lines[PropLineRec], "1");
  m.SpBtnStopClick();
}

TEST(PropDialogTest, TheTimerRunsTheStepsAfterAStoppedOk) {
  TPropWindow x;
  x.Open([](TFormProp& d) {
    d.CBoxBits->setCurrentIndex(1);
    d.SpBtnOK->click();
  });
  EXPECT_TRUE(x.m().TimerProp->Enabled());
  EXPECT_EQ(x.m().iBits, 24);
  ASSERT_TRUE(x.WaitApplied());
  EXPECT_EQ(x.m().TimerProp->Tag, 0);
  EXPECT_EQ(x.m().iBits, 16);
  EXPECT_FALSE(x.m().TimerBPM->Enabled());  // not playing before, not now
  EXPECT_EQ(x.FileLines().value(PropLineBits), "1");
}

TEST(PropDialogTest, CancelAppliesNothing) {
  TPropWindow x;
  x.Open([](TFormProp& d) {
    // Channel 3's change survives a look at channel 1.
    d.SpinBoxCh->setValue(3);
    d.CBoxMInstr->setCurrentIndex(50);
    d.SpinBoxCh->setValue(1);
    EXPECT_EQ(d.CBoxMInstr->currentIndex(), 1);
    d.SpinBoxCh->setValue(3);
    EXPECT_EQ(d.CBoxMInstr->currentIndex(), 50);
    d.CBoxMOut->setCurrentIndex(1);
    d.CBoxSRate->setCurrentIndex(3);
    d.CheckBoxMIn[1]->click();
    d.SpBtnCancel->click();
  });
  TFormMain& m = x.m();
  EXPECT_TRUE(m.PropCancel);
  EXPECT_FALSE(m.TimerProp->Enabled());
  EXPECT_FALSE(QFileInfo::exists(x.File()));
  EXPECT_EQ(m.CBoxInstrTr[3]->currentIndex(), 24);
  EXPECT_EQ(m.CBoxMOut->currentIndex(), 0);
  EXPECT_EQ(m.CBoxSRate->currentIndex(), 2);
  EXPECT_FALSE(m.CheckBoxMIn[1]->isChecked());
  EXPECT_EQ(x.midi.MessageCount(0), 0u);

  // The window's close box applies nothing and leaves PropCancel alone.
  m.PropCancel = false;
  x.Open([](TFormProp& d) {
    d.CBoxBits->setCurrentIndex(0);
    d.close();
  });
  EXPECT_FALSE(m.PropCancel);
  EXPECT_EQ(m.CBoxBits->currentIndex(), 2);
}

TEST(PropDialogTest, GroupAndInstrumentFollowEachOther) {
  TPropWindow x;
  x.m().CBoxInstrTr[1]->setCurrentIndex(0);
  x.Open([](TFormProp& d) {
    EXPECT_EQ(d.CBoxGroup->count(), 16);
    EXPECT_EQ(d.CBoxGroup->currentText(), "1-8 Piano");
    d.CBoxGroup->setCurrentIndex(3);
    EXPECT_EQ(d.CBoxMInstr->currentText(), "25 Acoustic Guitar (nylon)");
    d.CBoxMInstr->setCurrentIndex(40);
    EXPECT_EQ(d.CBoxGroup->currentText(), "41-48 Strings");
    d.CBoxMInstr->setCurrentIndex(44);
    d.CBoxGroup->setCurrentIndex(5);  // already in the group: kept
    EXPECT_EQ(d.CBoxMInstr->currentIndex(), 44);
    d.CBoxGroup->setCurrentIndex(15);
    EXPECT_EQ(d.CBoxMInstr->currentIndex(), 120);
    d.CBoxGroup->setCurrentIndex(0);
    EXPECT_EQ(d.CBoxMInstr->currentIndex(), 0);
    d.SpBtnCancel->click();
  });
}

TEST(PropDialogTest, RecordFormatIsRefusedWhileARecordFileIsChosen) {
  TPropWindow x;
  x.d().SpBtnWaveClick();
  x.m().sRecFileName = x.t.root.path() + QStringLiteral("/take.wav");
  x.Open([](TFormProp& d) {
    d.SpBtnOgg->click();
    d.SpBtnCancel->click();
  });
  EXPECT_EQ(x.t.prompts.Messages(),
            QStringList{"Recording in progress. Record file format already selected."});
  EXPECT_EQ(x.m().sRExt, ".wav");
  EXPECT_TRUE(x.d().SpBtnWave->isChecked());
  EXPECT_FALSE(x.d().SpBtnOgg->isChecked());
  EXPECT_EQ(x.m().LBoxProp.Line(PropLineFormat), "0");
}

TEST(PropDialogTest, SettingsChosenInTheDialogAreThereAtTheNextStart) {
  TPropWindow x;
  x.Open([](TFormProp& d) {
    d.CBoxMOut->setCurrentIndex(1);
    d.SpinBoxCh->setValue(2);
    d.CBoxGroup->setCurrentIndex(6);  // "49 String Ensemble 1"
    d.CBoxPlay->setCurrentIndex(1);
    d.CBoxRec->setCurrentIndex(1);
    d.CBoxSRate->setCurrentIndex(3);
    d.CBoxBits->setCurrentIndex(0);
    d.CheckBoxMIn[2]->click();
    d.SpBtnOgg->click();
    d.SpBtnOK->click();
  });
  ASSERT_TRUE(x.WaitApplied());
  x.m().CBoxStyle->setCurrentIndex(3);
  // Track 2 was set up last, so this OK applies again before it writes.
  x.Open([](TFormProp& d) { d.SpBtnOK->click(); });
  ASSERT_TRUE(x.WaitApplied());

  x.Start();
  TFormMain& m = x.m();
  EXPECT_FALSE(m.ChooseProp);
  EXPECT_FALSE(m.LoadDemo);
  EXPECT_EQ(m.CBoxMOut->currentIndex(), 1);
  EXPECT_EQ(x.midi.OpenPorts(1), 1);
  EXPECT_EQ(m.CBoxInstrTr[2]->currentIndex(), 48);
  EXPECT_EQ(m.CBoxPlay->currentText(), "Out B");
  EXPECT_EQ(m.CBoxRec->currentText(), "In B");
  EXPECT_EQ(m.iSampleRate, 96000u);
  EXPECT_EQ(m.iBits, 8);
  EXPECT_EQ(m.sRExt, ".ogg");
  EXPECT_TRUE(x.d().SpBtnOgg->isChecked());
  EXPECT_EQ(m.CBoxStyle->currentIndex(), 3);
  EXPECT_TRUE(m.CheckBoxMIn[2]->isChecked());
  EXPECT_FALSE(m.CheckBoxMIn[1]->isChecked());
  EXPECT_TRUE(x.midiIn.IsOpen(1));
  EXPECT_FALSE(x.midiIn.IsOpen(0));
}

TEST(PropDialogTest, ApplyingAtStartKeepsTheFirstDeviceWhereOneIsGone) {
  TPropWindow x;
  TPropSettings s;
  s.CBoxMOut = 5;
  s.CBoxInstrTr[4] = 128;
  s.CBoxPlay = 7;
  s.CBoxRec = -1;
  s.CBoxStyle = 6;
  TTextBuffer b;
  b.SetLines(PropFileLines(s));
  ASSERT_TRUE(b.SaveToFile(x.File()).Ok);
  x.Start();
  TFormMain& m = x.m();
  EXPECT_FALSE(m.ChooseProp);
  EXPECT_EQ(m.CBoxMOut->currentIndex(), 0);
  EXPECT_EQ(m.CBoxInstrTr[4]->currentIndex(), 33);
  EXPECT_EQ(m.CBoxPlay->currentIndex(), 0);
  EXPECT_EQ(m.CBoxRec->currentIndex(), 0);
  EXPECT_EQ(m.LBoxProp.Line(PropLineRec), "0");  // "-1" with devices there
  EXPECT_EQ(m.LBoxProp.Line(PropLinePlay), "7");
  EXPECT_EQ(m.CBoxStyle->currentIndex(), 0);
  EXPECT_TRUE(x.t.prompts.Messages().isEmpty());
}

// A saved output or input that refuses to open (busy, or another device in
// its place) is reported; the start goes on with the first output and the
// input closed, so Properties can be reached to choose again.
TEST(PropDialogTest, ASavedDeviceThatFailsToOpenIsReportedAndTheStartGoesOn) {
  TPropWindow x;
  TPropSettings s;
  s.CBoxMOut = 1;
  s.CheckBoxMIn[1] = s.CheckBoxMIn[2] = true;
  TTextBuffer b;
  b.SetLines(PropFileLines(s));
  ASSERT_TRUE(b.SaveToFile(x.File()).Ok);
  x.midi.FailOpen(1, 4, QStringLiteral("Port 2 is busy"));
  x.midiIn.SetErrorText(5, QStringLiteral("Keys 2 is gone"));
  x.midiIn.Fail(1, TVirtualMidiIn::TCall::Open, 5);
  x.Start();
  TFormMain& m = x.m();
  EXPECT_FALSE(x.t.end.Ended);
  ASSERT_EQ(x.t.prompts.Messages().size(), 2) << x.t.prompts.Messages().join("|").toStdString();
  EXPECT_TRUE(x.t.prompts.Messages()[0].contains("Port 2 is busy"));
  EXPECT_TRUE(x.t.prompts.Messages()[1].contains("Keys 2 is gone"));
  EXPECT_EQ(m.CBoxMOut->currentIndex(), 0);
  EXPECT_EQ(x.midi.OpenPorts(0), 1);
  EXPECT_EQ(x.midi.OpenPorts(1), 0);
  // The inputs after the failing one are still applied.
  EXPECT_FALSE(m.CheckBoxMIn[2]->isChecked());
  EXPECT_FALSE(x.midiIn.IsOpen(1));
  EXPECT_TRUE(m.CheckBoxMIn[1]->isChecked());
  EXPECT_TRUE(x.midiIn.IsOpen(0));
  // Start-up ends and the dialog can be opened.
  EXPECT_TRUE(m.TimerReady->Enabled());
  x.Open([](TFormProp& d) { d.SpBtnCancel->click(); });
}

TEST(PropDialogTest, PropertiesRefreshesTheDeviceLists) {
  TPropWindow x;
  x.Open([](TFormProp& d) { d.SpBtnCancel->click(); });
  x.m().CBoxPlay->setCurrentIndex(1);
  x.m().CBoxRec->setCurrentIndex(1);
  // Unchanged lists keep their choice; an unplugged device refills the list
  // with the first device chosen before the dialog shows.
  x.audio.Capture = {QStringLiteral("In A"), QStringLiteral("In C")};
  x.Open([](TFormProp& d) {
    EXPECT_EQ(d.CBoxPlay->currentText(), "Out B");
    EXPECT_EQ(d.CBoxRec->currentText(), "In A");
    EXPECT_EQ(d.CBoxRec->itemText(1), "In C");
    d.SpBtnCancel->click();
  });
  EXPECT_EQ(x.m().CBoxRec->currentIndex(), 0);

  // No capture device left: the list empties, the handler reports it.
  x.audio.Capture.clear();
  x.Open([](TFormProp& d) { d.SpBtnCancel->click(); });
  EXPECT_EQ(x.m().CBoxRec->currentIndex(), -1);
  EXPECT_EQ(x.t.prompts.Messages().size(), 1);

  // No playback device answers (the sound server is down): the chosen device,
  // the song and the settings stay, one message says so, and the dialog
  // serves the rest; an OK keeps the device in the file.
  x.m().StrGrid.SetCells(1, 3, "C4");
  x.audio.Playback.clear();
  x.t.prompts.Clear();
  x.Open([](TFormProp& d) {
    EXPECT_EQ(d.CBoxPlay->currentText(), "Out B");
    d.SpBtnOK->click();
  });
  EXPECT_EQ(x.t.prompts.Messages(), QStringList{TxtNoDeviceAnswers});
  EXPECT_FALSE(x.t.end.Ended);
  EXPECT_EQ(x.m().CBoxPlay->currentText(), "Out B");
  EXPECT_EQ(x.m().StrGrid.Cells(1, 3), "C4");
  const QStringList lines = x.FileLines();
  ASSERT_GT(lines.size(), PropLinePlay);
  EXPECT_EQ(lines[PropLinePlay], "1");
}

// A close within the apply steps runs the rest at once and writes what the
// user confirmed, without playing again; Cancel in the save question leaves
// the program fully applied.
TEST(PropDialogTest, ACloseDuringTheApplyCompletesItFirst) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "Cancel in the save question" : "unchanged song");
    TPropWindow x;
    TFormMain& m = x.m();
    m.SpBtnPlayClick();
    x.Open([](TFormProp& d) {
      d.CBoxRec->setCurrentIndex(1);
      d.CBoxBits->setCurrentIndex(0);
      d.SpBtnOK->click();
    });
    ASSERT_TRUE(m.TimerProp->Enabled());
    m.TimerPropTimer();  // the output and channels; the rest is still to come
    if (cancel) {
      m.StrGrid.SetCells(0, 0, "60");
      m.ProjChange = true;
      x.t.prompts.AnswerQuestion(TAnswer::Cancel);
      m.SpBtnCloseClick();
      EXPECT_FALSE(m.WillCloseApp);
    } else {
      EXPECT_THROW(m.SpBtnCloseClick(), TProgramEnded);
    }
    EXPECT_EQ(m.CBoxRec->currentIndex(), 1);
    EXPECT_EQ(m.iBits, 8);
    EXPECT_FALSE(m.TimerProp->Enabled());
    EXPECT_EQ(m.TimerProp->Tag, 0);
    EXPECT_FALSE(m.PropPlaying);
    EXPECT_FALSE(m.TimerBPM->Enabled());
    const QStringList lines = x.FileLines();
    ASSERT_EQ(lines.size(), PropFileLineCount);
    EXPECT_EQ(lines[PropLineRec], "1");
    EXPECT_EQ(lines[PropLineBits], "0");
  }
}

// Return or Enter anywhere in the dialog presses OK and keeps the format
// chosen; it never presses a format button.
TEST(PropDialogTest, EnterPressesOkAndKeepsTheChoices) {
  const struct {
    const char* name;
    std::function<QWidget*(TFormProp&)> target;
    Qt::Key key;
  } cases[] = {
      {"a list", [](TFormProp& d) { return d.CBoxPlay; }, Qt::Key_Return},
      {"the channel", [](TFormProp& d) { return d.SpinBoxCh; }, Qt::Key_Return},
      {"WaveFile", [](TFormProp& d) { return d.SpBtnWave; }, Qt::Key_Return},
      {"WaveFile, keypad Enter", [](TFormProp& d) { return d.SpBtnWave; }, Qt::Key_Enter},
      {"Cancel", [](TFormProp& d) { return d.SpBtnCancel; }, Qt::Key_Return},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPropWindow x;
    x.Open([&](TFormProp& d) {
      d.SpBtnOgg->click();
      d.CBoxSRate->setCurrentIndex(1);
      QTest::keyClick(c.target(d), c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      EXPECT_FALSE(d.isVisible());
      EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    EXPECT_FALSE(x.m().PropCancel);
    EXPECT_EQ(x.m().sRExt, ".ogg");
    EXPECT_TRUE(x.d().SpBtnOgg->isChecked());
    ASSERT_TRUE(x.WaitApplied());
    EXPECT_EQ(x.m().CBoxSRate->currentIndex(), 1);
    EXPECT_EQ(x.FileLines().value(PropLineFormat), "1");
  }
}

// With channel select on, the dialog cannot change the four instruments, and
// an OK that applies other settings keeps every channel on program 0.
TEST(PropDialogTest, ChannelSelectLocksTheInstrumentsInTheDialog) {
  TPropWindow x;
  TFormMain& m = x.m();
  m.BtnChSelectClick();
  x.Open([](TFormProp& d) {
    EXPECT_FALSE(d.SpinBoxCh->isEnabled());
    EXPECT_FALSE(d.CBoxGroup->isEnabled());
    EXPECT_FALSE(d.CBoxMInstr->isEnabled());
    EXPECT_TRUE(d.CBoxMOut->isEnabled());
    // What a user at the keyboard would try.
    QTest::keyClick(d.CBoxMInstr, Qt::Key_Down);
    QTest::keyClick(d.CBoxGroup, Qt::Key_Down);
    QTest::keyClick(d.SpinBoxCh, Qt::Key_Up);
    d.CBoxBits->setCurrentIndex(1);
    d.SpBtnOK->click();
  });
  ASSERT_TRUE(x.WaitApplied());
  EXPECT_EQ(m.iBits, 16);
  const QStringList lines = x.FileLines();
  ASSERT_EQ(lines.size(), PropFileLineCount);
  for (int t = 1; t <= 4; ++t) {
    const int program = TPropSettings{}.CBoxInstrTr[t];
    EXPECT_EQ(m.CBoxInstrTr[t]->currentIndex(), program) << t;
    EXPECT_EQ(lines[PropLineInstrTr1 + t - 1], QString::number(program)) << t;
  }
  std::array<int, 17> last;
  last.fill(-1);
  for (const auto& [ch, program] : x.ProgramChanges(0)) last[size_t(ch)] = program;
  for (int ch = 1; ch <= 16; ++ch) EXPECT_EQ(last[size_t(ch)], 0) << "channel " << ch;

  m.BtnChSelectClick();
  EXPECT_TRUE(x.d().SpinBoxCh->isEnabled());
  EXPECT_TRUE(x.d().CBoxGroup->isEnabled());
  EXPECT_TRUE(x.d().CBoxMInstr->isEnabled());
}

TEST(PropDialogTest, ChannelSelectOffRestoresTheInstrumentsAndSetsUpEveryChannel) {
  TPropWindow x;
  TFormMain& m = x.m();
  m.CBoxInstrTr[3]->setCurrentIndex(40);
  m.BtnChSelectClick();
  // A project opened meanwhile brings its own instruments.
  m.CBoxInstrTr[3]->setCurrentIndex(50);
  m.CBoxInstrTr[1]->setCurrentIndex(60);
  x.midi.ClearEvents();
  m.BtnChSelectClick();
  EXPECT_EQ(m.CBoxInstrTr[1]->currentIndex(), 1);
  EXPECT_EQ(m.CBoxInstrTr[3]->currentIndex(), 40);
  std::vector<std::pair<int, int>> expected;
  // The two lists that really change send their track's program first.
  expected = {{1, 1}, {3, 40}};
  for (int ch = 16; ch >= 5; --ch) expected.emplace_back(ch, 0);
  expected.insert(expected.end(), {{4, 33}, {3, 40}, {2, 25}, {1, 1}, {1, 1}});
  EXPECT_EQ(x.ProgramChanges(0), expected);
  EXPECT_EQ(m.FChannel, 1);
  EXPECT_TRUE(m.SpBtnTrack[1]->isChecked());
}

// The settings file keeps the channel set up last and the window state.
TEST(PropDialogTest, TheFileHoldsTheChannelAndTheWindowState) {
  TPropWindow x;
  TFormMain& m = x.m();
  m.SpBtnTrack1Click(3);
  m.setWindowState(Qt::WindowMaximized);
  m.WritePropFile();
  EXPECT_EQ(x.FileLines().value(PropLineChannel), "3");
  EXPECT_EQ(x.FileLines().value(PropLineMaximized), "2");
  m.SpBtnTrack1Click(4);
  m.setWindowState(Qt::WindowNoState);
  m.WritePropFile();
  EXPECT_EQ(x.FileLines().value(PropLineChannel), "4");
  EXPECT_EQ(x.FileLines().value(PropLineMaximized), "0");
}

// Channel 3 changed, channel 1 shown at OK: all four channels are compared,
// so channel 3's change is applied and saved.
TEST(PropDialogTest, OkComparesAllFourChannels) {
  TPropWindow x;
  x.Open([](TFormProp& d) {
    d.SpinBoxCh->setValue(3);
    d.CBoxMInstr->setCurrentIndex(50);
    d.SpinBoxCh->setValue(1);
    d.SpBtnOK->click();
  });
  EXPECT_EQ(x.m().CBoxInstrTr[3]->currentIndex(), 50);
  ASSERT_TRUE(x.WaitApplied());
  EXPECT_EQ(x.FileLines().value(PropLineInstrTr1 + 2), "50");
}

// OK with a change silences every channel before the steps; OK without one
// only writes the file.
TEST(PropDialogTest, OkWithAChangeSwitchesAllNotesOff) {
  TPropWindow x;
  x.Open([&](TFormProp& d) {
    d.CBoxBits->setCurrentIndex(1);
    x.midi.ClearEvents();
    d.SpBtnOK->click();
  });
  std::vector<std::vector<uint8_t>> expected;
  for (uint8_t ch = 0; ch < 16; ++ch) expected.push_back({uint8_t(0xB0 | ch), 123, 0});
  EXPECT_EQ(x.midi.MessageBytes(0), expected);
  ASSERT_TRUE(x.WaitApplied());
}

// A MIDI-input box clicked in a dialog that was cancelled is no change at
// the next opening.
TEST(PropDialogTest, EachOpeningStartsWithTheInputBoxesUnchanged) {
  TPropWindow x;
  x.Open([](TFormProp& d) {
    d.CheckBoxMIn[1]->click();
    EXPECT_TRUE(d.MInChanged);
    d.SpBtnCancel->click();
  });
  x.Open([](TFormProp& d) {
    EXPECT_FALSE(d.MInChanged);
    d.SpBtnOK->click();
  });
  EXPECT_FALSE(x.m().TimerProp->Enabled());
  EXPECT_EQ(x.midi.MessageCount(0), 0u);
  EXPECT_FALSE(x.FileLines().isEmpty());
}

// A first run refills the capture list even when it is unchanged.
TEST(PropDialogTest, AFirstRunRefillsTheCaptureList) {
  TPropWindow x;
  TFormMain& m = x.m();
  ASSERT_TRUE(m.ChooseProp);
  m.CBoxRec->setCurrentIndex(1);
  x.Open([](TFormProp& d) {
    EXPECT_EQ(d.CBoxRec->currentIndex(), 0);
    d.SpBtnCancel->click();
  });
  EXPECT_EQ(m.CBoxRec->currentIndex(), 0);
  EXPECT_FALSE(m.ChooseProp);
  m.CBoxRec->setCurrentIndex(1);
  x.Open([](TFormProp& d) {
    EXPECT_EQ(d.CBoxRec->currentIndex(), 1);
    d.SpBtnCancel->click();
  });
  EXPECT_EQ(m.CBoxRec->currentIndex(), 1);
}

}  // namespace
}  // namespace cantiva

namespace cantiva {
namespace {

TEST(PropDialogTest, AFailedWriteIsReportedAndAMissingFolderIsNot) {
  TPropWindow x;
  // A folder in the settings file's place refuses the save.
  ASSERT_TRUE(QDir().mkpath(x.File()));
  x.m().WritePropFile();
  ASSERT_EQ(x.t.prompts.Messages().size(), 1);
  EXPECT_TRUE(x.t.prompts.Messages()[0].startsWith("The settings could not be saved: "));
  ASSERT_TRUE(QDir(x.t.services.paths.SettingsDir).removeRecursively());
  x.m().WritePropFile();
  EXPECT_EQ(x.t.prompts.Messages().size(), 1);
  EXPECT_FALSE(QFileInfo::exists(x.File()));
  EXPECT_EQ(x.m().LBoxProp.Count(), PropFileLineCount);
}

}  // namespace
}  // namespace cantiva
