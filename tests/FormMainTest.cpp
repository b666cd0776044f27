/*
 * Checks that CreateWindows builds the main window and its companion windows in their start-up
 * state, using a TTestServices fixture that supplies a temporary root folder, fake audio, recorded
 * prompts and a program end that throws. The start tests read window titles, the folders that get
 * created, grid contents and default values straight off TFormMain's public members. The failure
 * tests set up the services before creation: a program folder that does not exist, or an audio
 * backend with no devices. The melody tests press the melody button and then drive the TimerOpen
 * colour sweep, first by calling its tick handler and then on its real timer.
 */
#include "app/FormMain.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "app/DoneAnimation.h"
#include "app/SecondaryForms.h"
#include "generators/GenRules.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"

namespace cantiva {
namespace {

using test::TTestServices;

TEST(FormMainTest, CreationGivesTheStartState) {
  TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;

  EXPECT_EQ(m.windowTitle(), "Cantiva");
  EXPECT_EQ(w.FormAudio->windowTitle(), "Audio");
  EXPECT_EQ(w.FormProp->windowTitle(), "Properties");
  EXPECT_EQ(w.FormAbout->windowTitle(), "About");
  EXPECT_EQ(w.FormDlg->windowTitle(), "Cantiva dialog");
  EXPECT_TRUE(m.FrmPropReady);

  EXPECT_EQ(m.sAppDir, t.root.path() + "/share/cantiva");
  EXPECT_EQ(m.sAppName, "cantiva");
  for (const QString& dir : {t.services.paths.SettingsDir, t.services.paths.ProjectDir})
    EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();

  for (int c = 0; c < TStrGrid::ColCount; ++c) {
    EXPECT_EQ(m.StrGrid.Header(c), QStringLiteral("Tr%1").arg(c + 1));
    for (int r = 0; r < TStrGrid::RowCount; ++r) ASSERT_EQ(m.StrGrid.Cells(c, r), "0");
  }
  // dP is read from index 1 to 12, one entry per track.
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(m.dP[i], 36);
  EXPECT_EQ(m.SelChVol, 126);
  EXPECT_EQ(m.Lnr, 1);
  EXPECT_EQ(m.Add31, 4);
  EXPECT_EQ(m.Add32, 7);
  EXPECT_EQ(m.iSampleRate, 48000u);
  EXPECT_EQ(m.iBits, 24);
  EXPECT_EQ(m.sRExt, ".wav");
  EXPECT_EQ(m.iChPan[1], 63);
  EXPECT_EQ(m.iChPan[4], 63);
  EXPECT_FALSE(m.StartupDone);
  EXPECT_FALSE(m.ILLedPlay->isEnabled());
  EXPECT_FALSE(m.SpBtnPlay->isEnabled());
  EXPECT_FALSE(m.SpBtnSaveProj->isEnabled());
  EXPECT_EQ(m.CBoxPlay->count(), 1);
  EXPECT_EQ(m.CBoxPlay->currentIndex(), 0);
  // The list holds 97 root names, C0 up to C8 with the sharps between them, and starts on C3.
  EXPECT_EQ(m.CBoxRoot1->count(), 97);
  EXPECT_EQ(m.CBoxRoot1->currentText(), "C3");
  EXPECT_EQ(m.CBoxRoot1->itemText(1), "C0#/D0b");
  EXPECT_EQ(m.CBoxRoot1->itemText(96), "C8");
  EXPECT_EQ(m.SpinWidth1->value(), 17);
  EXPECT_EQ(m.SpinDens1->value(), 40);
}

TEST(FormMainTest, CommandLineProjectIsKept) {
  TTestServices t;
  // Two arguments are given: a project path and a text file.
  t.services.arguments << "/tmp/a.ctv" << "/tmp/b.txt";
  TWindows w = CreateWindows(t.services);
  EXPECT_TRUE(w.FormMain->LoadStartFile);
  // Creation only records that a start file was given; the name stays empty at this point.
  EXPECT_EQ(w.FormMain->sStrtFileName, "");
}

TEST(FormMainTest, MissingProgramFolderEndsWithExitCodeOne) {
  TTestServices t;
  // The executable path sits under a folder that does not exist.
  t.services.paths.ExePath = t.root.path() + "/gone/bin/cantiva";
  // TProgramEnded is the fake program end's exception; it carries the exit code into t.end.
  EXPECT_THROW(CreateWindows(t.services), TProgramEnded);
  EXPECT_EQ(t.end.ExitCode, 1);
  EXPECT_EQ(t.prompts.Notifications(), QStringList{"Error loading Cantiva program file."});
}

TEST(FormMainTest, NoPlaybackDeviceLeavesTheListEmpty) {
  TTestServices t;
  // A backend built from two empty lists reports no playback device at all.
  TNullAudioBackend none({}, {});
  t.services.audio = &none;
  TWindows w = CreateWindows(t.services);
  EXPECT_EQ(w.FormMain->CBoxPlay->count(), 0);
  EXPECT_EQ(w.FormMain->CBoxPlay->currentIndex(), -1);
}

TEST(FormMainTest, RootListSetsRoot1) {
  TTestServices t;
  TWindows w = CreateWindows(t.services);
  w.FormMain->CBoxRoot1->setCurrentIndex(48);
  // Root[1] is the list index plus 12, so index 48 gives 60; the start item C3 gives 48, as the
  // melody test shows.
  EXPECT_EQ(w.FormMain->Root[1], 60);
}

TEST(FormMainTest, MelodyWritesTrackOneAndRunsTheAnimationOnce) {
  TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  m.CBoxKey1->setCurrentIndex(1);
  QTest::mouseClick(m.SpBtnMel, Qt::LeftButton);

  int notes = 0;
  // Counts the non-zero cells among the 96 song rows of track 1.
  for (int r = 0; r < 96; ++r) notes += CellNumber(m.StrGrid.Cells(0, r)) != 0;
  EXPECT_GT(notes, 0);
  // A column tag of 1 marks track 1 as freshly generated.
  EXPECT_EQ(m.StrGrid.ColumnTag(0), 1);
  EXPECT_TRUE(m.ProjChange);
  EXPECT_EQ(m.Root[1], 48);
  ASSERT_TRUE(m.TimerOpen->Enabled());

  // A second press two ticks in does not restart the sweep.
  m.TimerOpenTimer();
  m.TimerOpenTimer();
  QTest::mouseClick(m.SpBtnMel, Qt::LeftButton);
  // Tag counts the sweep's ticks. It is still 2, so the press did not reset it.
  EXPECT_EQ(m.TimerOpen->Tag, 2);
  // Five more ticks, seven in all, are enough to end the sweep: the timer turns off, Tag returns
  // to 0 and every colour box is aqua.
  for (int i = 0; i < 5; ++i) m.TimerOpenTimer();
  EXPECT_FALSE(m.TimerOpen->Enabled());
  EXPECT_EQ(m.TimerOpen->Tag, 0);
  for (TColorBox* b : m.ColorBoxes()) EXPECT_EQ(b->Color(), clAqua);
}

TEST(FormMainTest, AnimationRunsOnItsOwnTimer) {
  TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  QTest::mouseClick(m.SpBtnMel, Qt::LeftButton);
  // The sweep must finish on its own timer within 5000 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m.TimerOpen->Enabled(); }, 5000));
  for (TColorBox* b : m.ColorBoxes()) EXPECT_EQ(b->Color(), clAqua);
}

}  // namespace
}  // namespace cantiva
