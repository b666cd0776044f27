#include <gtest/gtest.h>
#include <sndfile.h>

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <unistd.h>

#include "app/FormMain.h"
#include "app/Guard.h"
#include "app/Widgets.h"
#include "audio/AudioEngine.h"
#include "audio/PlayGraph.h"
#include "audio/RecordChain.h"
#include "midi/UnitMidiOut.h"
#include "midi/WaveTimer.h"
#include "project/ProjectCommands.h"
#include "tests/AudioFixtures.h"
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
  QStringList asked;
  for (const auto& s : t.prompts.ShownItems())
    if (s.kind == TFakePrompts::Shown::Question) asked << s.text;
  // Once, naming the song's file or "untitled".
  const QString question = c.titled ? QStringLiteral("Do you want to save changes to project song.ctv?")
                                    : QStringLiteral("Do you want to save changes to project untitled?");
  EXPECT_EQ(asked, c.asked ? QStringList{question} : QStringList{});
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

// The waits of the close, each with what the program had shut down when it
// began.
struct TStepWaits final : IWaits {
  std::function<void(unsigned)> OnWait;
  std::vector<unsigned> Waited;
  void Wait(unsigned ms) override {
    Waited.push_back(ms);
    if (OnWait) OnWait(ms);
  }
};

// The question box as the fake answers it, with a look at the program at
// the moment it is shown.
struct TWatchedPrompts final : Prompts {
  TFakePrompts& fake;
  std::function<void()> OnQuestion;
  explicit TWatchedPrompts(TFakePrompts& f) : fake(f) {}
  void Message(const QString& text) override { fake.Message(text); }
  void Notification(const QString& title) override { fake.Notification(title); }
  TAnswer Question(const QString& text) override {
    if (OnQuestion) OnQuestion();
    return fake.Question(text);
  }
  QString OpenFile(const QString& t, const QString& f, const QString& x) override { return fake.OpenFile(t, f, x); }
  QString SaveFile(const QString& t, const QString& f, const QString& x, const QString& s) override {
    return fake.SaveFile(t, f, x, s);
  }
};

int64_t WaveFrames(const QString& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (!f) return -1;
  sf_close(f);
  return info.frames;
}

// The second pass: players and capture stop, 20 ms, then meters, output,
// file writers and every timer, 50 ms, then the end; after the 20 ms that the
// continuation waits before it.
TEST(CloseSequenceTest, SecondPassStepsInOrderWithTheirWaits) {
  test::TTestServices t;
  TStepWaits waits;
  t.services.waits = &waits;
  TAudioEngine engine{t.audio, {48000, 256}};
  TPlayGraph graph{engine};
  t.services.engine = &engine;
  t.services.playGraph = &graph;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  m.FMidiOut = std::make_shared<test::TRecordingOut>();
  QString error;
  ASSERT_TRUE(engine.Open(QStringLiteral("Null Output"), error)) << error.toStdString();
  ASSERT_TRUE(m.RecChain->StartInput(error)) << error.toStdString();
  m.RecChain->SetLoggerEnabled(TRecordFormat::Wave, true);
  m.TimerReady->SetEnabled(true);
  m.TimerMess->SetEnabled(true);

  struct TSeen {
    unsigned ms;
    bool ready, input, output, meters, logger, uiTimers, stepTimers;
  };
  std::vector<TSeen> seen;
  waits.OnWait = [&](unsigned ms) {
    seen.push_back({ms, bool(m.ReadyClose), m.RecChain->InputRunning(), engine.IsOpen(),
                    graph.OnPlayMeterValueChange && m.RecChain->OnMeterValueChange,
                    m.RecChain->LoggerEnabled(TRecordFormat::Wave),
                    m.TimerReady->Enabled() || m.TimerMess->Enabled(),
                    m.TimerBPM->Enabled() || m.TimerChord3->Enabled() || m.TimerClock->Enabled() ||
                        m.TimerStop->Enabled()});
  };
  EXPECT_THROW(m.SpBtnCloseClick(), TProgramEnded);
  EXPECT_EQ(t.end.ExitCode, 0);
  EXPECT_EQ(waits.Waited, (std::vector<unsigned>{20, 20, 50}));
  ASSERT_EQ(seen.size(), 3u);
  // Before the second pass nothing is shut down yet.
  EXPECT_TRUE(seen[0].ready);
  EXPECT_TRUE(seen[0].input && seen[0].output && seen[0].meters && seen[0].logger && seen[0].uiTimers);
  // After the inputs and players: the capture is off, the rest still runs.
  EXPECT_FALSE(seen[1].input);
  EXPECT_TRUE(seen[1].output && seen[1].meters && seen[1].logger && seen[1].uiTimers);
  // Before the end: nothing reports, sounds, writes or ticks.
  EXPECT_FALSE(seen[2].output || seen[2].meters || seen[2].logger || seen[2].uiTimers || seen[2].stepTimers);
  EXPECT_EQ(m.FMidiOut, nullptr);
}

// Closing while a recording runs: the file is finished before the question,
// which comes once for the Stop the user sees; the next Stop asks again.
TEST(CloseSequenceThreadTest, CloseWhileRecordingFinishesTheFileAndAsksOnce) {
  test::TTestServices t;
  TWatchedPrompts prompts{t.prompts};
  t.services.prompts = &prompts;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  m.FMidiOut = std::make_shared<test::TRecordingOut>();
  m.UpdateBPM();
  m.StrGrid.SetCells(0, 0, "60");
  m.SpBtnPlayClick();
  const QString take = t.root.path() + "/take.wav";
  t.prompts.AnswerFile(take);
  m.SpBtnRecClick();
  ASSERT_TRUE(m.RecordingRunning());
  ASSERT_TRUE(t.audio.Capture(4800));
  m.ProjChange = true;

  std::vector<int64_t> framesAtQuestion;
  prompts.OnQuestion = [&] {
    EXPECT_FALSE(m.RecordingRunning());
    EXPECT_FALSE(m.Playing());
    framesAtQuestion.push_back(WaveFrames(take));
  };
  t.prompts.AnswerQuestion(TAnswer::None);
  m.SpBtnCloseClick();
  EXPECT_EQ(framesAtQuestion, std::vector<int64_t>{4800});
  EXPECT_TRUE(m.WillCloseApp);
  EXPECT_FALSE(m.ClosingRec);
  EXPECT_TRUE(m.sRecFileName.isEmpty());

  t.prompts.AnswerQuestion(TAnswer::No);
  EXPECT_THROW(m.SpBtnStopClick(), TProgramEnded);
  EXPECT_EQ(t.end.ExitCode, 0);
  EXPECT_EQ(framesAtQuestion.size(), 2u);
}

// A save that fails during the close gives the close up, as Cancel does:
// the reason is shown, the song stays, a Stop ends nothing; the next close
// asks again and No then ends the program.
TEST(CloseSequenceTest, FailedSaveGivesUpTheClose) {
  enum TBlock { FolderInPlace, ReadOnlyFolder, MissingFolder };
  for (const TBlock block : {FolderInPlace, ReadOnlyFolder, MissingFolder}) {
    // A read-only folder stops no one running as root.
    if (block == ReadOnlyFolder && geteuid() == 0) continue;
    SCOPED_TRACE(int(block));
    test::TTestServices t;
    TWindows w = CreateWindows(t.services);
    TFormMain& m = *w.FormMain;
    m.FMidiOut = std::make_shared<test::TRecordingOut>();
    m.UpdateBPM();
    const QString dir = t.root.path() + "/songs";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + "/song.ctv";
    QString question = SaveChangesQuestion(file);
    if (block == FolderInPlace) {
      ASSERT_TRUE(QDir().mkpath(file));
      m.sProjName = file;
    } else if (block == ReadOnlyFolder) {
      QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
      m.sProjName = file;
    } else {
      // Untitled: Save as names a file in a folder that is not there.
      question = SaveChangesQuestion(QString());
      t.prompts.AnswerFile(t.root.path() + "/gone/song.ctv");
    }
    const QString name = m.sProjName;
    m.StrGrid.SetCells(0, 0, "60");
    m.ProjChange = true;
    m.SpBtnPlayClick();
    t.prompts.AnswerQuestion(TAnswer::Yes);

    m.SpBtnCloseClick();
    EXPECT_FALSE(t.end.Ended);
    ASSERT_EQ(t.prompts.Messages().size(), 1);
    EXPECT_FALSE(t.prompts.Messages()[0].isEmpty());
    EXPECT_FALSE(m.WillCloseApp);
    EXPECT_FALSE(m.ReadyClose);
    EXPECT_FALSE(m.Playing());
    EXPECT_TRUE(m.ProjChange);
    EXPECT_EQ(m.StrGrid.Cells(0, 0), "60");
    EXPECT_EQ(m.sProjName, name);

    // Play and Stop again: nothing asks, nothing ends.
    m.SpBtnPlayClick();
    m.SpBtnStopClick();
    EXPECT_FALSE(t.end.Ended);

    t.prompts.AnswerQuestion(TAnswer::No);
    EXPECT_THROW(m.SpBtnCloseClick(), TProgramEnded);
    EXPECT_EQ(t.end.ExitCode, 0);
    QStringList asked;
    for (const auto& shown : t.prompts.ShownItems())
      if (shown.kind == TFakePrompts::Shown::Question) asked << shown.text;
    EXPECT_EQ(asked, QStringList({question, question}));
    EXPECT_FALSE(QFileInfo(file).isFile());
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
}

// Closing the window through Qt while the MIDI output fails: the error is
// shown, the window stays open, stopped and no longer closing, and a later
// close ends the program.
TEST(CloseSequenceTest, WindowCloseWithAFailingOutputShowsTheErrorAndStaysOpen) {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  SetHandlerErrorPrompts(&t.prompts);
  struct TReset {
    ~TReset() { SetHandlerErrorPrompts(nullptr); }
  } reset;
  m.FMidiOut = AcquireMidiOutput(0);
  m.UpdateBPM();
  // Paused, so no step runs while the output fails; Stop still silences it.
  m.SpBtnPlayClick();
  m.SpBtnPauseClick();
  ASSERT_TRUE(m.Paused);
  const QString text = QStringLiteral("The MIDI port refused the message.");
  t.midi.FailSend(0, 11, text);
  QFile::remove(t.services.paths.SettingsFile());

  testing::internal::CaptureStderr();
  bool closed = true;
  EXPECT_NO_THROW(closed = m.close());
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(closed);
  EXPECT_EQ(t.prompts.Messages(), QStringList{text});
  EXPECT_FALSE(t.end.Ended);
  EXPECT_FALSE(m.Paused);
  EXPECT_FALSE(m.Playing());
  EXPECT_TRUE(m.SpBtnStop->isChecked());
  EXPECT_FALSE(m.WillCloseApp);
  EXPECT_FALSE(m.ReadyClose);
  EXPECT_TRUE(QFileInfo::exists(t.services.paths.SettingsFile()));

  t.midi.ClearFailures();
  EXPECT_THROW(m.SpBtnCloseClick(), TProgramEnded);
  EXPECT_EQ(t.end.ExitCode, 0);
}

}  // namespace
}  // namespace cantiva
