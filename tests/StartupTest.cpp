#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/FormMain.h"
#include "app/FormProp.h"
#include "app/PropFile.h"
#include "app/SecondaryForms.h"
#include "app/Startup.h"
#include "audio/AudioEngine.h"
#include "audio/SynthOut.h"
#include "midi/UnitMidiOut.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"
#include "tests/Fixture.h"
#include "tests/TestFiles.h"

namespace cantiva {
namespace {

// The first showing and the start-up dialogue, ticked by hand.
struct StartupTest : ::testing::Test {
  test::TTestServices t;
  std::unique_ptr<TWindows> w;
  TFormMain* m = nullptr;

  QString Share(const QString& name) const { return t.root.path() + "/share/cantiva/" + name; }
  QString Project(const QString& name) const { return t.services.paths.ProjectDir + "/" + name; }
  void Create(const QStringList& args = {}) {
    t.services.arguments = QStringList{t.ExePath()} + args;
    w = std::make_unique<TWindows>(CreateWindows(t.services));
    m = w->FormMain.get();
  }
  QString Song(const QString& path) {
    TProjectData d;
    d.Grid.Reset();
    d.Grid.SetCells(0, 0, "60");
    TProjBuffer buffer;
    EXPECT_TRUE(SaveProject(buffer, d, path).Ok);
    return path;
  }
  void ExpectEnded() {
    EXPECT_FALSE(m->TimerMess->Enabled());
    EXPECT_EQ(m->TimerMess->Tag, 0);
    EXPECT_TRUE(m->TimerReady->Enabled());
    EXPECT_FALSE(m->ProjChange);
    EXPECT_FALSE(m->StartupDone);
  }
};

TEST_F(StartupTest, NormalRunEndsInItsFirstTickAndPlayRespondsASecondLater) {
  Create();
  m->FormShow();
  EXPECT_FALSE(m->ChooseProp);
  EXPECT_FALSE(m->LoadDemo);
  EXPECT_TRUE(m->TimerMess->Enabled());
  EXPECT_EQ(m->TimerMess->Interval(), 200);
  m->TimerMessTimer();
  ExpectEnded();
  EXPECT_TRUE(t.prompts.ShownItems().empty());
  EXPECT_EQ(m->FChannel, 1);
  EXPECT_TRUE(m->SpBtnStop->isChecked());
  EXPECT_EQ(m->sRExt, ".wav");
  EXPECT_FALSE(m->SpBtnPlay->isEnabled());
  EXPECT_EQ(m->TimerReady->Interval(), 1000);
  m->TimerReadyTimer();
  EXPECT_FALSE(m->TimerReady->Enabled());
  EXPECT_TRUE(m->StartupDone);
  EXPECT_TRUE(m->SpBtnPlay->isEnabled());
  EXPECT_TRUE(m->SpBtnSaveProj->isEnabled());
}

TEST_F(StartupTest, SettingsLineNineteenOtherThanZeroSelectsOggVorbis) {
  TTextBuffer b;
  QStringList lines = PropFileLines(TPropSettings{});
  lines[PropLineFormat] = "x";
  lines[PropLineInstrTr1] = "73";
  b.SetLines(lines);
  ASSERT_TRUE(b.SaveToFile(t.services.paths.SettingsFile()).Ok);
  Create();
  m->FormShow();
  EXPECT_EQ(m->CBoxInstrTr[1]->currentIndex(), 73);
  m->TimerMessTimer();
  EXPECT_EQ(m->sRExt, ".ogg");
}

// The settings' instruments go to tracks 2, 3, 4 and then 1, so track 1 is
// set up last and ends selected.
TEST_F(StartupTest, SettingsInstrumentsApplyToTracksTwoThreeFourThenOne) {
  TTextBuffer b;
  QStringList lines = PropFileLines(TPropSettings{});
  for (int t = 1; t <= 4; ++t) lines[PropLineInstrTr1 + t - 1] = QString::number(10 * t);
  b.SetLines(lines);
  ASSERT_TRUE(b.SaveToFile(t.services.paths.SettingsFile()).Ok);
  Create();
  t.midi.ClearEvents();
  m->FormShow();
  std::vector<std::pair<int, int>> programs;
  for (const auto& bytes : t.midi.MessageBytes(0))
    if (bytes.size() == 2 && (bytes[0] & 0xF0) == 0xC0) programs.emplace_back((bytes[0] & 0x0F) + 1, bytes[1]);
  EXPECT_EQ(programs, (std::vector<std::pair<int, int>>{{2, 20}, {3, 30}, {4, 40}, {1, 10}}));
  EXPECT_TRUE(m->SpBtnTrack[1]->isChecked());
  EXPECT_FALSE(m->SpBtnTrack[4]->isChecked());
  EXPECT_EQ(m->FChannel, 1);
  for (int track = 1; track <= 4; ++track) EXPECT_EQ(m->CBoxInstrTr[track]->currentIndex(), 10 * track);
}

// The audio graph settles for 20 ms after the sample rate, before the bits.
TEST_F(StartupTest, SettingsWaitAfterTheSampleRateBeforeTheBits) {
  struct TProbe final : IWaits {
    TFormMain* m = nullptr;
    std::vector<std::tuple<unsigned, unsigned, int>> waits;  // ms, rate, bits
    void Wait(unsigned ms) override {
      if (m) waits.emplace_back(ms, m->iSampleRate, m->iBits);
    }
  } probe;
  TTextBuffer b;
  QStringList lines = PropFileLines(TPropSettings{});
  lines[PropLineSRate] = "0";
  lines[PropLineBits] = "0";
  b.SetLines(lines);
  ASSERT_TRUE(b.SaveToFile(t.services.paths.SettingsFile()).Ok);
  t.services.waits = &probe;
  Create();
  probe.m = m;
  m->FormShow();
  t.services.waits = &t.waits;
  EXPECT_EQ(m->iSampleRate, 11025u);
  EXPECT_EQ(m->iBits, 8);
  const auto between = std::make_tuple(20u, 11025u, 24);
  EXPECT_NE(std::find(probe.waits.begin(), probe.waits.end(), between), probe.waits.end());
  // The window may wait while it goes; the probe goes first.
  probe.m = nullptr;
  w.reset();
}

// WaveFile is preselected for the first-run dialog; an Ogg choice made in it
// is what the dialogue then applies, whether the dialog was confirmed or not.
TEST_F(StartupTest, FirstRunKeepsTheFormatChosenInTheDialog) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    QFile::remove(t.services.paths.SettingsFile());
    w.reset();
    Create();
    m->FormShow();
    t.prompts.AnswerFile(QString());
    QTimer::singleShot(0, w->FormProp, [&] {
      EXPECT_TRUE(w->FormProp->SpBtnWave->isChecked());
      w->FormProp->SpBtnOgg->click();
      (ok ? w->FormProp->SpBtnOK : w->FormProp->SpBtnCancel)->click();
    });
    m->TimerMessTimer();
    // OK with a change applies it first; the dialogue ends once the apply has.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->TimerProp->Enabled(); }, 10000));
    if (m->TimerMess->Enabled()) m->TimerMessTimer();
    ExpectEnded();
    EXPECT_EQ(m->sRExt, ".ogg");
    EXPECT_TRUE(w->FormProp->SpBtnOgg->isChecked());
    EXPECT_FALSE(w->FormProp->SpBtnWave->isChecked());
    EXPECT_EQ(m->LBoxProp.Line(PropLineFormat), "1");
    m->WritePropFile();
    TTextBuffer file;
    file.LoadFromFile(t.services.paths.SettingsFile());
    EXPECT_EQ(file.Lines().value(PropLineFormat), "1");
  }
}

TEST_F(StartupTest, CommandLineProjectOpensAndLeavesTheSongUnchanged) {
  const QString song = Song(t.root.path() + "/song.ctv");
  Create({song});
  m->FormShow();
  m->TimerMessTimer();
  ExpectEnded();
  EXPECT_EQ(m->sProjName, song);
  EXPECT_EQ(m->StrGrid.Cells(0, 0), "60");
  EXPECT_TRUE(t.prompts.ShownItems().empty());
}

TEST_F(StartupTest, MissingOrInvalidCommandLineProjectIsReportedAndStartUpGoesOn) {
  struct Case {
    const char* file;
    QByteArray content;  // empty: no file
    QString message;
  };
  for (const Case& c : {Case{"missing.ctv", {}, TxtErrorLoadingProject},
                        Case{"invalid.ctv", "not a project\r\n", TxtInvalidProjFile}}) {
    SCOPED_TRACE(c.file);
    t.prompts.Clear();
    const QString path = t.root.path() + "/" + c.file;
    if (!c.content.isEmpty()) test::WriteRaw(path, c.content);
    Create({path});
    m->FormShow();
    m->TimerMessTimer();
    ExpectEnded();
    EXPECT_EQ(t.prompts.Messages(), QStringList{c.message});
    EXPECT_TRUE(m->sProjName.isEmpty());
  }
}

TEST_F(StartupTest, FirstRunShowsThePropertiesThenOffersTheDemoFolder) {
  QFile::remove(t.services.paths.SettingsFile());
  test::WriteRaw(Share("Demo in B3m_1.ctv"), "the program's demo");
  Song(Share("Pick demo 4.ctv"));
  Song(Share("Not a demo.ctv"));
  QDir().mkpath(t.services.paths.ProjectDir);
  test::WriteRaw(Project("Demo in B3m_1.ctv"), "my own changed demo");
  Create();
  m->FormShow();
  EXPECT_TRUE(m->ChooseProp);
  EXPECT_TRUE(m->LoadDemo);
  // Only the missing demo is copied, and it can be changed.
  EXPECT_EQ(test::ReadAll(Project("Demo in B3m_1.ctv")), "my own changed demo");
  EXPECT_TRUE(QFileInfo(Project("Pick demo 4.ctv")).isWritable());
  EXPECT_FALSE(QFileInfo::exists(Project("Not a demo.ctv")));

  t.prompts.AnswerFile(Project("Pick demo 4.ctv"));
  bool innerTickIdle = false;
  QTimer::singleShot(0, w->FormProp, [&] {
    // A tick inside the modal dialog does nothing.
    const auto shown = t.prompts.ShownItems().size();
    m->TimerMessTimer();
    innerTickIdle = m->TimerMess->Tag == 1 && t.prompts.ShownItems().size() == shown;
    w->FormProp->reject();
  });
  m->TimerMessTimer();
  EXPECT_TRUE(innerTickIdle);
  ExpectEnded();
  EXPECT_EQ(t.prompts.Messages(),
            (QStringList{TxtSelectSettings, DemoFolderText(t.services.paths.ProjectDir)}));
  EXPECT_EQ(m->sProjName, Project("Pick demo 4.ctv"));
  EXPECT_FALSE(m->ChooseProp);
  // The defaults wait in memory for the dialog's OK or the close.
  EXPECT_FALSE(QFileInfo::exists(t.services.paths.SettingsFile()));
  EXPECT_EQ(m->LBoxProp.Count(), PropFileLineCount);
}

TEST_F(StartupTest, FirstRunWithACommandLineProjectDoesNotOfferTheDemoFolder) {
  QFile::remove(t.services.paths.SettingsFile());
  const QString song = Song(t.root.path() + "/song.ctv");
  Create({song});
  m->FormShow();
  QTimer::singleShot(0, w->FormProp, [&] { w->FormProp->reject(); });
  m->TimerMessTimer();
  ExpectEnded();
  EXPECT_EQ(t.prompts.Messages(), QStringList{TxtSelectSettings});
  EXPECT_EQ(m->sProjName, song);
}

// The dialogue on its own timer: OK in the first run's dialog starts an apply
// that runs on after the dialog; the project named on the command line opens
// once it has ended, and the song counts as unchanged.
TEST_F(StartupTest, FirstRunOkAppliesBeforeTheCommandLineProjectOpens) {
  QFile::remove(t.services.paths.SettingsFile());
  const QString song = Song(t.root.path() + "/song.ctv");
  Create({song});
  bool applying = false;
  QTimer ok;
  QObject::connect(&ok, &QTimer::timeout, [&] {
    if (!w->FormProp->isVisible()) return;
    ok.stop();
    w->FormProp->SpBtnOK->click();
    applying = m->TimerProp->Enabled();
  });
  ok.start(10);
  m->FormShow();
  ASSERT_TRUE(QTest::qWaitFor([&]() -> bool { return m->StartupDone; }, 10000));
  EXPECT_TRUE(applying);
  EXPECT_FALSE(m->TimerProp->Enabled());
  EXPECT_EQ(m->sProjName, song);
  EXPECT_EQ(m->StrGrid.Cells(0, 0), "60");
  EXPECT_FALSE(m->ProjChange);
  EXPECT_TRUE(QFileInfo::exists(t.services.paths.SettingsFile()));
  EXPECT_EQ(t.prompts.Messages(), QStringList{TxtSelectSettings});
}

TEST_F(StartupTest, FirstRunCancelledOpenLeavesAnEmptySong) {
  QFile::remove(t.services.paths.SettingsFile());
  Create();
  m->FormShow();
  t.prompts.AnswerFile(QString());
  QTimer::singleShot(0, w->FormProp, [&] { w->FormProp->reject(); });
  m->TimerMessTimer();
  ExpectEnded();
  EXPECT_TRUE(m->sProjName.isEmpty());
}

TEST_F(StartupTest, NoMediaFrameworkEndsWithExitCodeOne) {
  Create();
  m->FormShow();
  AwaitDirectXVersion();
  EXPECT_FALSE(DirectXVersion.isEmpty());
  const QString version = DirectXVersion;
  DirectXVersion.clear();
  EXPECT_THROW(m->TimerMessTimer(), TProgramEnded);
  DirectXVersion = version;
  EXPECT_EQ(t.end.ExitCode, 1);
  EXPECT_FALSE(m->TimerMess->Enabled());
  EXPECT_EQ(t.prompts.Messages(), QStringList{TxtNoMediaFramework});
}

TEST(StartupDevicesTest, NoPlaybackOrNoMidiOutputEndsWithExitCodeOne) {
  for (bool noPlayback : {true, false}) {
    SCOPED_TRACE(noPlayback ? "no playback device" : "no MIDI output");
    test::TTestServices t;
    TNullAudioBackend none{{}, {}};
    TVirtualMidiOut noMidi{QStringList{}};
    if (noPlayback) t.services.audio = &none;
    else SetMidiOutBackend(&noMidi);
    TWindows w = CreateWindows(t.services);
    EXPECT_THROW(w.FormMain->FormShow(), TProgramEnded);
    EXPECT_EQ(t.end.ExitCode, 1);
    EXPECT_FALSE(w.FormMain->TimerMess->Enabled());
    // Without a playback device the next start is a first run.
    EXPECT_EQ(QFileInfo::exists(t.services.paths.SettingsFile()), !noPlayback);
    SetMidiOutBackend(&t.midi);
  }
}

// The built-in synth given a text file for its soundfont. Its load fails
// either before the window shows (the first showing cannot open it and ends
// the program after its message, as for any MIDI output) or behind the
// window, after the output opened (a FIFO holds the load until the test
// writes the text): then the same message comes once, a Play pressed while
// it loaded stops, and the program goes on with sends that do nothing.
TEST(StartupSoundFontThreadTest, ASoundFontThatCannotLoadIsSaidOnceAsAnOutputThatCannotOpen) {
  using namespace std::chrono;
  const QString text = QStringLiteral("The built-in synth could not load its soundfont.");
  const auto waitUntil = [](const std::function<bool()>& done) {
    const auto until = steady_clock::now() + seconds(5);
    while (!done() && steady_clock::now() < until) QTest::qWait(5);
    return done();
  };
  for (const bool behindTheWindow : {false, true}) {
    SCOPED_TRACE(behindTheWindow ? "fails behind the window" : "fails before the window");
    test::TTestServices t;
    const QString font = t.root.path() + QStringLiteral("/x.sf2");
    const QByteArray fontPath = QFile::encodeName(font);
    const QByteArray notAFont = "This is a text file, not a soundfont.\n";
    // Writes the text into the FIFO once the load opened it: the load ends.
    const auto endTheLoad = [&] {
      const auto until = steady_clock::now() + seconds(5);
      int fd = -1;
      while ((fd = ::open(fontPath.constData(), O_WRONLY | O_NONBLOCK)) < 0 && steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(2));
      if (fd < 0) return false;
      const bool written = ::write(fd, notAFont.constData(), size_t(notAFont.size())) == notAFont.size();
      ::close(fd);
      return written;
    };
    if (behindTheWindow) {
      ASSERT_EQ(::mkfifo(fontPath.constData(), 0600), 0);
    } else {
      QFile f(font);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(notAFont);
    }
    TAudioEngine engine(t.audio);
    TSynthMidiOutBackend synth(engine, font);
    // However the test ends, the load does not wait for a writer for ever.
    bool loadEnded = !behindTheWindow;
    const auto release = qScopeGuard([&] {
      if (!loadEnded) endTheLoad();
    });
    SetMidiOutBackend(&synth);
    TWindows w = CreateWindows(t.services);
    TFormMain& m = *w.FormMain;

    if (!behindTheWindow) {
      ASSERT_FALSE(synth.WaitLoaded());
      EXPECT_THROW(m.FormShow(), TProgramEnded);
      EXPECT_EQ(t.end.ExitCode, 1);
      EXPECT_EQ(t.prompts.Messages(), QStringList{text});
      SetMidiOutBackend(&t.midi);
      continue;
    }
    m.FormShow();
    m.TimerMessTimer();
    ASSERT_NE(synth.Synth(), nullptr) << "opened while it loads";
    EXPECT_TRUE(m.TimerLoadWatch->Enabled());
    m.SpBtnPlayClick();  // waits for the synth
    EXPECT_TRUE(m.SpBtnPlay->isChecked());
    loadEnded = true;
    ASSERT_TRUE(endTheLoad());
    EXPECT_FALSE(synth.WaitLoaded());
    EXPECT_TRUE(waitUntil([&] { return !t.prompts.Messages().isEmpty(); }));
    EXPECT_EQ(t.prompts.Messages(), QStringList{text});
    EXPECT_FALSE(m.TimerLoadWatch->Enabled());
    EXPECT_FALSE(m.Playing());
    EXPECT_TRUE(m.SpBtnStop->isChecked());
    EXPECT_FALSE(t.end.Ended);

    // Keys, the channels' set-up and a play with its steps send nothing and
    // say nothing more.
    EXPECT_NO_THROW(m.FMidiOut->SendNoteOn(1, 60, 100));
    EXPECT_NO_THROW(m.FMidiOut->SendNoteOff(1, 60, 0));
    EXPECT_NO_THROW(m.DoChChange());
    for (int r = 0; r < 96; r += 2) m.StrGrid.SetCells(0, r, "60");
    m.SpBtnPlayClick();
    EXPECT_TRUE(m.Playing());
    QTest::qWait(300);  // three steps at 80 BPM
    EXPECT_NO_THROW(m.SpBtnStopClick());
    QTest::qWait(20);
    EXPECT_EQ(t.prompts.Messages(), QStringList{text});
    w = {};
    SetMidiOutBackend(&t.midi);
  }
}

}  // namespace
}  // namespace cantiva
