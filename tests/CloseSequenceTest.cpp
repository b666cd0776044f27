#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QFileInfo>
#include <QPushButton>

#include "app/FormMain.h"
#include "midi/WaveTimer.h"
#include "tests/Fixture.h"
#include "tests/RecordingMidiOut.h"

namespace cantiva {
namespace {

struct TCloseCase {
  const char* name;
  bool changed;      // ProjChange
  bool note;         // the grid holds a note
  bool titled;       // the song has a file name
  bool playing;
  bool applying;     // a settings apply waits for Stop
  std::vector<TAnswer> answers;
  QString saveAs;    // the Save As dialog's answer
  bool ends;
  bool asked;
  bool saved;
  bool closing;      // WillCloseApp after a close that does not end
};

struct CloseSequenceThreadTest : ::testing::TestWithParam<TCloseCase> {};

TEST_P(CloseSequenceThreadTest, Close) {
  const TCloseCase& c = GetParam();
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  auto out = std::make_shared<test::TRecordingOut>();
  m.FMidiOut = out;
  m.UpdateBPM();
  const QString file = t.root.path() + "/song.ctv";
  if (c.note) m.StrGrid.SetCells(0, 0, "60");
  if (c.titled) m.sProjName = file;
  if (c.playing) {
    m.SpBtnPlayClick();
    ASSERT_TRUE(m.Playing());
  }
  m.PropOKStop = c.applying;
  m.ProjChange = c.changed;
  for (TAnswer a : c.answers) t.prompts.AnswerQuestion(a);
  if (!c.saveAs.isNull()) t.prompts.AnswerFile(c.saveAs.isEmpty() ? QString() : t.root.path() + "/" + c.saveAs);
  QFile::remove(t.services.paths.SettingsFile());

  bool ended = false;
  try {
    m.SpBtnCloseClick();
  } catch (const TProgramEnded& e) {
    ended = true;
    EXPECT_EQ(e.ExitCode, 0);
  }
  EXPECT_EQ(ended, c.ends);
  EXPECT_FALSE(m.Playing());
  EXPECT_FALSE(m.PropOKStop);
  // The settings are written in the first pass, whatever follows.
  EXPECT_TRUE(QFileInfo::exists(t.services.paths.SettingsFile()));
  bool asked = false;
  for (const auto& s : t.prompts.ShownItems()) asked |= s.kind == TFakePrompts::Shown::Question;
  EXPECT_EQ(asked, c.asked);
  const bool saved = c.titled ? QFileInfo::exists(file)
                               : !c.saveAs.isEmpty() && QFileInfo::exists(t.root.path() + "/" + c.saveAs);
  EXPECT_EQ(saved, c.saved);
  if (ended) {
    EXPECT_TRUE(m.ReadyClose);
    EXPECT_FALSE(m.TimerBPM->Enabled());
    EXPECT_FALSE(m.TimerMess->Enabled());
    EXPECT_FALSE(m.TimerReady->Enabled());
    EXPECT_EQ(m.FMidiOut, nullptr);  // released before the end
  } else {
    EXPECT_FALSE(m.ReadyClose);
    EXPECT_EQ(bool(m.WillCloseApp), c.closing);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CloseSequenceThreadTest,
    ::testing::Values(
        TCloseCase{"Unchanged", false, true, false, false, false, {}, QString(), true, false, false, false},
        TCloseCase{"ChangedWithoutNotes", true, false, false, false, false, {}, QString(), true, false, false, false},
        TCloseCase{"PlayingStopsFirst", false, true, false, true, false, {}, QString(), true, false, false, false},
        TCloseCase{"ChangedYesSaves", true, true, true, false, false, {TAnswer::Yes}, QString(), true, true, true, false},
        TCloseCase{"ChangedYesUntitledSavesAs", true, true, false, false, false, {TAnswer::Yes}, "new.ctv", true, true, true, false},
        TCloseCase{"ChangedYesSaveAsCancelled", true, true, false, false, false, {TAnswer::Yes}, "", false, true, false, false},
        TCloseCase{"ChangedNo", true, true, true, false, false, {TAnswer::No}, QString(), true, true, false, false},
        TCloseCase{"ChangedCancel", true, true, true, true, false, {TAnswer::Cancel}, QString(), false, true, false, false},
        TCloseCase{"ChangedBoxClosed", true, true, true, false, false, {TAnswer::None}, QString(), false, true, false, true},
        TCloseCase{"WhileSettingsApply", false, true, false, true, true, {}, QString(), true, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CloseSequenceTest, WindowCloseWaitsForTheSecondPassAndAClosedBoxAsksAgain) {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  m.FMidiOut = std::make_shared<test::TRecordingOut>();
  m.StrGrid.SetCells(0, 0, "60");
  m.ProjChange = true;
  t.prompts.AnswerQuestion(TAnswer::None);
  QCloseEvent first;
  m.FormClose(&first);
  EXPECT_FALSE(first.isAccepted());  // the window stays open
  EXPECT_TRUE(m.WillCloseApp);
  // The next Stop asks again; No ends the program.
  t.prompts.AnswerQuestion(TAnswer::No);
  EXPECT_THROW(m.SpBtnStopClick(), TProgramEnded);
  EXPECT_EQ(t.end.ExitCode, 0);
  EXPECT_TRUE(m.ReadyClose);
  QCloseEvent last;
  EXPECT_THROW(m.FormClose(&last), TProgramEnded);
}

}  // namespace
}  // namespace cantiva
