#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <cmath>

#include "app/LevelGauge.h"
#include "app/MixerButton.h"
#include "app/ProgramEntry.h"
#include "app/Widgets.h"
#include "audio/AudioEngine.h"
#include "audio/PlayGraph.h"
#include "midi/WaveTimer.h"
#include "project/ProjectFile.h"
#include "tests/AudioFixtures.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"
#include "tests/RecordingMidiOut.h"

namespace cantiva {
namespace {

using test::FrameValue;

constexpr int kBuffer = 256;

// The windows on the pulled null output with the real players.
struct TPanel {
  test::TTestServices t;
  TAudioEngine engine{t.audio, {48000, kBuffer}};
  TPlayGraph graph{engine};
  bool wired = Wire();
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  TFormAudio& a = *w.FormAudio;
  TBackingPlayer& file = graph.FilePlayer();

  TPanel() {
    m.FMidiOut = std::make_shared<test::TRecordingOut>();
    a.TrackBarAVolChange();
    m.ProjChange = false;
  }
  bool Wire() {
    t.services.engine = &engine;
    t.services.playGraph = &graph;
    return true;
  }
  QString Path(const QString& name) const { return t.root.path() + QLatin1Char('/') + name; }
  QString Wav(const QString& name, int64_t frames) {
    const QString p = Path(name);
    EXPECT_TRUE(test::WriteFrameWav(p, frames));
    return p;
  }
  void Open(const QString& path) {
    t.prompts.AnswerFile(path);
    a.SpBtnOpenAClick();
  }
  // Play, with the song's first step that sounds at once. The step clock is
  // the test's own: no tick of the real one moves the file meanwhile.
  void Play() {
    m.TimerBPM->SetInterval(60000);
    m.SpBtnPlayClick();
    m.StartPlayersOnStep(SteadyNs(std::chrono::steady_clock::now()));
  }
  std::vector<float> Pull(int frames) {
    std::vector<float> all;
    for (int done = 0; done < frames; done += kBuffer) {
      file.WaitBuffered();
      const std::vector<float> part = t.audio.Render(std::min(kBuffer, frames - done));
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }
  // The frame of the file that the output's first frame carries, -1 for
  // silence; the level is the backing file's mixer coefficient.
  int64_t FirstFrame(double level = 0.8) {
    // Frame 0 carries 0, so the second frame tells.
    const std::vector<float> out = Pull(kBuffer);
    if (out[2] == 0.0f) return -1;
    return std::lround(out[2] / level * 131072.0) - 1;
  }
  // The gain the output carries: consecutive frames differ by one step.
  double Level() {
    const std::vector<float> out = Pull(kBuffer);
    return (out[4] - out[2]) * 131072.0;
  }
  bool Loaded() {
    const auto kind = BackingKindFor(m.sExt1);
    return !m.sOrigFile.isEmpty() && a.LedAudio->Active() && kind &&
           graph.Player(*kind).FileName() == m.sOrigFile;
  }
};

TEST(AudioPanel, OpenChecksMeasuresAndRefusesShortFiles) {
  const QString tooShort = "Audio file is too short";
  struct {
    const char* name;
    int64_t frames;  // -1: no file; -2: not audio
    const char* kind;  // a compressed fixture, or null for the frame WAV
    QStringList messages;
    bool loaded;
  } const cases[] = {
      {"short.wav", 49999, nullptr, {tooShort}, false},
      {"long.wav", 50000, nullptr, {}, true},
      {"Capitals.WAV", 50000, nullptr, {}, true},
      {"tone.mp3", 88200, "mp3", {}, true},
      {"p50.ogg", 0, "ogg", {tooShort}, false},
      {"p51.ogg", 0, "ogg", {}, true},
      {"missing.wav", -1, nullptr, {"File name not exists!"}, false},
      {"notes.txt", 50000, nullptr, {"The selected file has an invalid file format."}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPanel x;
    const QString path = x.Path(c.name);
    if (c.kind && QByteArray(c.kind) == "ogg") {
      const int packets = QByteArray(c.name) == "p50.ogg" ? 50 : 51;
      ASSERT_TRUE(test::WriteEncoded(path, "ogg", 441000, 44100, packets));
    } else if (c.kind) {
      ASSERT_TRUE(test::WriteEncoded(path, c.kind, c.frames));
    } else if (c.frames >= 0) {
      ASSERT_TRUE(test::WriteFrameWav(path, c.frames));
    }
    x.Open(path);
    EXPECT_EQ(x.t.prompts.Messages(), c.messages);
    EXPECT_EQ(x.Loaded(), c.loaded);
    EXPECT_EQ(x.a.LblPlayFile->text(), c.loaded ? QString(c.name) : QString());
    EXPECT_EQ(x.m.sOrigFile, c.loaded ? path : QString());
    EXPECT_FALSE(x.m.PlayingA);
    EXPECT_FALSE(x.m.WillOpenA);
    if (c.loaded && !c.kind) {
      EXPECT_EQ(x.file.SamplesCount(), c.frames);
    }
  }

  // A refused choice leaves the loaded file as it was; a cancel does nothing.
  TPanel x;
  const QString kept = x.Wav("kept.wav", 60000);
  x.Open(kept);
  x.Open(x.Wav("other.txt", 60000));
  x.Open(QString());
  EXPECT_TRUE(x.Loaded());
  EXPECT_EQ(x.m.sOrigFile, kept);
}

TEST(AudioPanel, PlayPauseSeekAndStopMoveThePlayer) {
  TPanel x;
  x.Open(x.Wav("song.wav", 96000));
  ASSERT_TRUE(x.Loaded());

  x.Play();
  EXPECT_TRUE(x.m.PlayingA);
  EXPECT_EQ(x.FirstFrame(), 0);
  x.Pull(4096 - kBuffer);
  x.m.SpBtnPauseClick();
  EXPECT_FALSE(x.m.PlayingA);
  EXPECT_EQ(x.FirstFrame(), -1);  // the switch holds the sound back
  x.Play();
  EXPECT_EQ(x.FirstFrame(), 4096);

  // Progress reports move the slider within the tolerance: no seek.
  x.graph.DeliverReports();
  EXPECT_EQ(x.a.TrackBarPlayPos->maximum(), 96000);
  EXPECT_EQ(x.a.TrackBarPlayPos->value(), 4352);
  x.a.TrackBarPlayPos->setValue(4352 + 800);
  EXPECT_EQ(x.FirstFrame(), 4352);
  x.a.TrackBarPlayPos->setValue(40000);
  EXPECT_EQ(x.FirstFrame(), 40000);
  x.a.TrackBarPlayPos->setValue(10000);
  EXPECT_EQ(x.FirstFrame(), 10000);

  x.m.SpBtnStopClick();
  EXPECT_FALSE(x.m.PlayingA);
  EXPECT_EQ(x.a.TrackBarPlayPos->value(), 0);
  EXPECT_EQ(x.FirstFrame(), -1);
  x.Play();
  EXPECT_EQ(x.FirstFrame(), 0);
  x.m.SpBtnStopClick();
}

// Play starts the file with the song's first step that sounds: after Stop
// the step clock's first tick is silent, after Pause the first tick sounds.
TEST(AudioPanel, PlayStartsTheFileOnTheFirstStepThatSounds) {
  TPanel x;
  x.Open(x.Wav("song.wav", 96000));
  // The test runs the step clock's ticks itself, a step of 94 ms apart.
  x.m.UpdateBPM();
  x.m.TimerBPM->SetInterval(60000);
  x.m.SpBtnPlayClick();
  EXPECT_TRUE(x.m.PlayingA);
  EXPECT_EQ(x.FirstFrame(), -1);
  x.m.TimerBPMTimer();  // silent
  EXPECT_EQ(x.FirstFrame(), -1);
  EXPECT_EQ(x.file.CurrentSample(), 0);
  x.m.TimerBPMTimer();  // bar 1, tick 1
  EXPECT_EQ(x.FirstFrame(), 0);
  x.Pull(4096 - kBuffer);
  x.m.TimerBPMTimer();

  // After Pause it goes on from where the song's next step falls in it: past
  // where it was held, by less than a step.
  x.m.SpBtnPauseClick();
  x.m.SpBtnPlayClick();
  EXPECT_EQ(x.FirstFrame(), -1);
  EXPECT_EQ(x.file.CurrentSample(), 4096);
  x.m.TimerBPMTimer();  // the tick that was next
  const int64_t resumed = x.FirstFrame();
  EXPECT_GT(resumed, 4096);
  EXPECT_LE(resumed, 4096 + 94 * 48);

  // A step that cannot sound (a beat still loading) does not start it.
  x.m.SpBtnStopClick();
  x.m.SpBtnPlayClick();
  x.m.TimerBPMTimer();
  x.m.SeqStop = true;
  x.m.TimerBPMTimer();
  EXPECT_EQ(x.FirstFrame(), -1);
  x.m.SeqStop = false;
  x.m.TimerBPMTimer();
  EXPECT_EQ(x.FirstFrame(), 0);
  x.m.SpBtnStopClick();
}

// The player has played on since its last report; a small move of the
// slider (an arrow key) leaves it there, a page step (a click in the
// groove, Page Up/Down) moves it by a second of the file.
TEST(AudioPanel, PositionSliderSeeksOnlyWhereTheUserAsks) {
  TPanel x;
  x.Open(x.Wav("song.wav", 480000));
  QSlider& pos = *x.a.TrackBarPlayPos;
  EXPECT_EQ(pos.pageStep(), 48000);
  x.Play();
  x.Pull(4096);
  x.graph.DeliverReports();
  ASSERT_EQ(pos.value(), 4096);
  x.Pull(2560);  // 53 ms played since the report

  QTest::keyClick(&pos, Qt::Key_Right);
  EXPECT_EQ(pos.value(), 4097);
  EXPECT_EQ(x.FirstFrame(), 6656);
  QTest::keyClick(&pos, Qt::Key_PageUp);
  EXPECT_EQ(pos.value(), 4097 + 48000);
  EXPECT_EQ(x.FirstFrame(), 4097 + 48000);
  // A report after the seek, then the player plays on: still no pull back.
  x.graph.DeliverReports();
  x.Pull(2560);
  QTest::keyClick(&pos, Qt::Key_Left);
  EXPECT_EQ(x.FirstFrame(), 4097 + 48000 + 256 + 2560);
  QTest::keyClick(&pos, Qt::Key_PageDown);
  EXPECT_EQ(x.FirstFrame(), 4097 + 256 - 1);  // from the reported 52353
  x.m.SpBtnStopClick();

  // The step follows the file's rate.
  TPanel y;
  const QString p = y.Path("cd.wav");
  ASSERT_TRUE(test::WriteFrameWav(p, 441000, 44100));
  y.Open(p);
  EXPECT_EQ(y.a.TrackBarPlayPos->pageStep(), 44100);
}

// An Ogg file on the window: positions in packets, the length known from the
// report inside the measuring play's Start, the stop two packets before the
// last, a slider that only shows and snaps back while paused, and a Play
// after the end that starts the file again.
TEST(AudioPanel, OggFileOnTheWindow) {
  TPanel x;
  TBackingPlayer& ogg = x.graph.OggPlayer();
  const QString path = x.Path("tone.ogg");
  ASSERT_TRUE(test::WriteEncoded(path, "ogg", 44100 * 3, 44100));
  // The reports as the window gets them.
  std::vector<std::pair<int64_t, int64_t>> seen;  // (end, current)
  auto windowReport = ogg.OnProgress;
  ogg.OnProgress = [&](int64_t s, int64_t e, int64_t c) {
    seen.push_back({e, c});
    windowReport(s, e, c);
  };
  x.Open(path);
  ASSERT_TRUE(x.Loaded());
  const int64_t last = ogg.SamplesCount() - 1;
  ASSERT_GT(last, 100);
  EXPECT_EQ(x.m.iOggSampCnt, uint32_t(last));  // from the report inside Start
  EXPECT_EQ(x.m.iOggCurSamp, 0);
  EXPECT_EQ(x.a.TrackBarPlayPos->value(), 0);
  auto pull = [&](int frames) {
    std::vector<float> all;
    for (int done = 0; done < frames; done += kBuffer) {
      ogg.WaitBuffered();
      const std::vector<float> part = x.t.audio.Render(kBuffer);
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  };
  auto loud = [](const std::vector<float>& v) {
    return std::any_of(v.begin(), v.end(), [](float s) { return std::fabs(s) > 0.1f; });
  };

  x.Play();
  ASSERT_TRUE(x.m.PlayingA);
  EXPECT_TRUE(loud(pull(9600)));
  x.graph.DeliverReports();
  QSlider& pos = *x.a.TrackBarPlayPos;
  EXPECT_EQ(pos.maximum(), last);
  const int64_t reached = x.m.iOggCurSamp;
  EXPECT_GT(reached, 5);
  EXPECT_LT(reached, last / 4);
  EXPECT_EQ(pos.value(), reached);

  // Paused, the slider cannot move the file: it snaps back.
  x.m.SpBtnPauseClick();
  pos.setValue(int(reached + 40));
  EXPECT_EQ(pos.value(), reached);
  QTest::keyClick(&pos, Qt::Key_PageUp);
  EXPECT_EQ(pos.value(), reached);
  x.Play();  // resumes where it was
  EXPECT_TRUE(x.m.PlayingA);
  x.graph.DeliverReports();
  EXPECT_EQ(x.m.iOggCurSamp, reached);

  // Towards the end: the report of the packet two before the last stops the
  // player (disabled, not ended), and no later report comes.
  pull(44100 * 3);
  x.graph.DeliverReports();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), std::make_pair(last, last - 2));
  EXPECT_FALSE(ogg.Enabled());
  EXPECT_FALSE(x.m.PlayingA);
  EXPECT_EQ(x.m.iOggCurSamp, 0);
  EXPECT_EQ(pos.value(), 0);
  EXPECT_TRUE(x.m.Playing());  // the song plays on
  EXPECT_TRUE(x.Loaded());
  x.graph.DeliverReports();
  EXPECT_EQ(seen.back(), std::make_pair(last, last - 2));

  // Pause and Play after the end start the file from its first packet.
  x.m.SpBtnPauseClick();
  seen.clear();
  x.Play();
  EXPECT_TRUE(x.m.PlayingA);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().second, 0);
  EXPECT_TRUE(loud(pull(4800)));
  x.graph.DeliverReports();
  EXPECT_GT(pos.value(), 0);
  EXPECT_LT(pos.value(), reached);
  x.m.SpBtnStopClick();
  EXPECT_EQ(pos.value(), 0);
  EXPECT_FALSE(loud(pull(4800)));
}

// Stopped with nothing to show, the report timer rests; a play wakes it, and
// it rests again once the gauges have fallen to 0.
TEST(AudioPanel, ReportsRestWhileNothingPlays) {
  TPanel x;
  x.graph.DeliverReports();
  EXPECT_FALSE(x.graph.Reporting());
  x.Open(x.Wav("song.wav", 480000));
  x.graph.DeliverReports();
  EXPECT_FALSE(x.graph.Reporting());

  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "Stop" : "Pause");
    x.Play();  // the second time a resume
    EXPECT_TRUE(x.graph.Reporting());
    x.Pull(4800);
    x.graph.DeliverReports();
    EXPECT_GT(x.m.GaugeAVol1->Value(), 0);
    EXPECT_TRUE(x.graph.Reporting());
    if (stop)
      x.m.SpBtnStopClick();
    else
      x.m.SpBtnPauseClick();
    x.Pull(48000 * 3);  // the meter falls for three seconds
    x.graph.DeliverReports();
    EXPECT_EQ(x.m.GaugeAVol1->Value(), 0);
    EXPECT_FALSE(x.graph.Reporting());
  }
}

TEST(AudioPanel, LevelFollowsVolumeMuteAndSolo) {
  TPanel x;
  x.Open(x.Wav("song.wav", 480000));
  x.Play();
  struct {
    const char* what;
    std::function<void(TPanel&)> act;
    double level;
  } const cases[] = {
      {"start", [](TPanel&) {}, 0.8},
      {"top", [](TPanel& p) { p.a.TrackBarAVol->setValue(0); }, 1.0},
      {"7500", [](TPanel& p) { p.a.TrackBarAVol->setValue(7500); }, 0.25},
      {"bottom", [](TPanel& p) { p.a.TrackBarAVol->setValue(10000); }, 0.0},
      {"Up key", [](TPanel& p) {
         p.a.TrackBarAVol->setValue(2000);
         p.a.TrackBarAVolKeyDown(Qt::Key_Up);
       }, 0.82},
      {"mute", [](TPanel& p) { p.a.SpBtnMuteA->click(); }, 0.0},
      {"unmute", [](TPanel& p) { p.a.SpBtnMuteA->click(); }, 0.82},
      {"track solo", [](TPanel& p) { p.m.SpBtnSolo[5]->click(); }, 0.0},
      {"own solo", [](TPanel& p) { p.a.SpBtnSoloA->click(); }, 0.82},
      {"solo off", [](TPanel& p) { p.a.SpBtnSoloA->click(); }, 0.82},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act(x);
    EXPECT_NEAR(x.Level(), c.level, 1e-4);
    EXPECT_DOUBLE_EQ(x.m.AVol, c.level);
  }
  EXPECT_EQ(x.a.TrackBarAVol->toolTip(), "82");
  x.m.SpBtnStopClick();
}

TEST(AudioPanel, EndOfFileLeavesTheSongPlayingAndTheNextPlayStartsTheFile) {
  TPanel x;
  x.Open(x.Wav("short.wav", 50000));
  x.Play();
  x.Pull(4800);
  x.graph.DeliverReports();
  EXPECT_EQ(x.m.GaugeAVol1->Max(), 100);
  EXPECT_GT(x.m.GaugeAVol1->Value(), 0);
  EXPECT_GT(x.m.GaugeAVol2->Value(), 0);
  EXPECT_GT(x.a.TrackBarPlayPos->value(), 0);

  x.Pull(50000);
  x.file.DeliverReports();  // the players' reports only: the end
  EXPECT_FALSE(x.m.PlayingA);
  EXPECT_EQ(x.a.TrackBarPlayPos->value(), 0);
  EXPECT_EQ(x.m.GaugeAVol1->Value(), 0);
  EXPECT_EQ(x.m.GaugeAVol2->Value(), 0);
  EXPECT_TRUE(x.Loaded());
  EXPECT_TRUE(x.m.Playing());

  // Also a resume after Pause starts the ended file from its beginning.
  x.m.SpBtnPauseClick();
  x.Play();
  EXPECT_TRUE(x.m.PlayingA);
  EXPECT_EQ(x.FirstFrame(), 0);
  x.m.SpBtnStopClick();
}

TEST(AudioPanel, CloseUnloadsAndTheSongPlaysOn) {
  TPanel x;
  x.Open(x.Wav("song.wav", 96000));
  x.Play();
  x.Pull(1024);
  x.a.SpBtnCloseA->click();
  EXPECT_FALSE(x.Loaded());
  EXPECT_TRUE(x.file.FileName().isEmpty());
  EXPECT_TRUE(x.m.ProjChange);
  EXPECT_EQ(x.FirstFrame(), -1);
  EXPECT_TRUE(x.m.Playing());

  // Open while playing: the song stops, then the file loads.
  const QString next = x.Wav("next.wav", 60000);
  x.Open(next);
  EXPECT_FALSE(x.m.Playing());
  EXPECT_EQ(x.m.sOrigFile, next);
  x.Play();
  EXPECT_EQ(x.FirstFrame(), 0);
  x.m.SpBtnStopClick();
}

// Closing the project takes the backing file with it and puts the record
// slider back, so the next song neither plays the old file nor saves
// without it what it plays.
TEST(AudioPanel, ProjectCloseEmptiesThePanel) {
  for (const char* name : {"song.wav", "song.ogg"}) {
    SCOPED_TRACE(name);
    TPanel x;
    const QString path = x.Path(name);
    if (QByteArray(name).endsWith("ogg"))
      ASSERT_TRUE(test::WriteEncoded(path, "ogg", 441000, 44100, 200));
    else
      ASSERT_TRUE(test::WriteFrameWav(path, 96000));
    x.Open(path);
    ASSERT_TRUE(x.Loaded());
    x.a.TrackBarRecVol->setValue(6000);
    ASSERT_NEAR(x.m.RecChain->Gain(), 0.4, 1e-9);
    x.m.ProjChange = false;

    x.m.SpBtnCloseProjClick();

    EXPECT_TRUE(x.m.sOrigFile.isEmpty());
    EXPECT_TRUE(x.m.sExt1.isEmpty());
    EXPECT_TRUE(x.file.FileName().isEmpty());
    EXPECT_TRUE(x.graph.OggPlayer().FileName().isEmpty());
    EXPECT_FALSE(x.a.LedAudio->Active());
    EXPECT_TRUE(x.a.LblPlayFile->text().isEmpty());
    EXPECT_EQ(x.a.TrackBarRecVol->value(), 2000);
    EXPECT_DOUBLE_EQ(x.a.RecLevel, 0.8);
    EXPECT_NEAR(x.m.RecChain->Gain(), 0.8, 1e-9);
    EXPECT_FALSE(x.m.ProjChange);
    EXPECT_TRUE(x.t.prompts.Messages().isEmpty());

    // Play sounds the empty song: no backing file.
    x.Play();
    EXPECT_FALSE(x.m.PlayingA);
    x.graph.OggPlayer().WaitBuffered();
    const std::vector<float> sound = x.Pull(4 * kBuffer);
    EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](float v) { return v == 0.0f; }));
    x.m.SpBtnStopClick();
  }
}

TEST(AudioPanel, UndecodableFileInAProjectIsReportedAndTheLoadGoesOn) {
  TPanel x;
  const QString bad = x.Path("broken.mp3");
  {
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4000, 'x'));
  }
  TProjectData d;
  d.BackingFile = bad;
  d.Tempo = 0;
  d.PlayLength = 0;
  d.Grid.SetCells(0, 0, "64");
  TProjBuffer buffer;
  ASSERT_TRUE(SaveProject(buffer, d, x.Path("p.ctv")).Ok);
  x.m.WillOpenProj = true;
  x.m.sNewProjName = x.Path("p.ctv");
  x.m.ReadProjFile();

  EXPECT_EQ(x.t.prompts.Messages(),
            QStringList{"broken.mp3: not a WAV, MP3, WMA or Ogg Vorbis file that can be played"});
  EXPECT_FALSE(x.Loaded());
  EXPECT_TRUE(x.file.FileName().isEmpty());
  EXPECT_FALSE(x.a.LedAudio->Active());
  EXPECT_FALSE(x.m.WillOpenA);
  EXPECT_EQ(x.m.StrGrid.Cells(0, 0), "64");
  EXPECT_EQ(x.m.sProjName, x.Path("p.ctv"));
  EXPECT_FALSE(x.m.ProjChange);
}

// A backing file that no longer plays when Play starts it: the song plays,
// the transport says so, and then the box names the file.
TEST(AudioPanel, PlayThatFailsOnTheFileShowsItsBoxAfterTheTransport) {
  TPanel x;
  const QString path = x.Wav("song.wav", 96000);
  x.Open(path);
  ASSERT_TRUE(x.Loaded());
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("no longer a sound");
  }
  bool shownPlaying = false;
  x.t.prompts.OnMessage = [&](const QString&) {
    shownPlaying = x.m.SpBtnPlay->isChecked() && x.m.ILLedPlay->Active() && !x.m.SpBtnStop->isChecked();
  };
  x.Play();
  x.t.prompts.OnMessage = nullptr;
  EXPECT_EQ(x.t.prompts.Messages(),
            QStringList{"song.wav: not a WAV, MP3, WMA or Ogg Vorbis file that can be played"});
  EXPECT_TRUE(shownPlaying);
  EXPECT_TRUE(x.m.Playing());
  EXPECT_FALSE(x.Loaded());
  EXPECT_FALSE(x.m.PlayingA);
  x.m.SpBtnStopClick();
}

// The start applies the device chosen at the window's creation twice more
// (the first showing, the settings); the output is opened once all the same.
// A later choice, as the properties dialog applies it, reopens it.
TEST(AudioPanel, TheStartOpensTheOutputOnce) {
  TPanel x;
  EXPECT_EQ(x.t.audio.PlaybackOpens(), 1);
  x.t.services.paths.ExePath = QCoreApplication::applicationFilePath();
  x.m.FormShow();
  EXPECT_EQ(x.t.audio.PlaybackOpens(), 1);
  EXPECT_TRUE(x.graph.OutputOpen());
  x.m.CBoxPlayChange();
  EXPECT_EQ(x.t.audio.PlaybackOpens(), 2);
}

TEST(AudioPanel, PlaybackDeviceChoice) {
  TPanel x;
  x.Open(x.Wav("song.wav", 96000));
  x.Play();
  // The same device again: the players are disabled and the output reopened.
  x.m.CBoxPlayChange();
  EXPECT_FALSE(x.file.Enabled());
  EXPECT_TRUE(x.graph.OutputOpen());
  EXPECT_EQ(x.graph.OutputDeviceName(), "Null Output");
  x.m.SpBtnStopClick();

  // An empty list once the program runs is a sound server that is down
  // (the first showing's end is FormShowTest's): the settings stay and the
  // program goes on.
  QFile settings(x.t.services.paths.SettingsFile());
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.close();
  x.m.CBoxPlay->blockSignals(true);
  x.m.CBoxPlay->clear();
  x.m.CBoxPlay->blockSignals(false);
  EXPECT_NO_THROW(x.m.CBoxPlayChange());
  EXPECT_TRUE(QFile::exists(x.t.services.paths.SettingsFile()));
  EXPECT_EQ(x.t.prompts.Messages(), QStringList{TxtNoDeviceAnswers});
}

// The sound server killed during a play: the play stops with one message
// that says why, as for a MIDI output that fails to send; once the server
// answers again the output is back by itself and Play plays.
TEST(AudioPanel, ALostOutputStopsThePlayWithOneMessageAndComesBackByItself) {
  TPanel x;
  x.engine.SetRetryPeriod(std::chrono::milliseconds(10));
  x.Play();
  ASSERT_TRUE(x.m.Playing());
  x.t.audio.SetPlaybackDown(true, QStringLiteral("Connection terminated"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !x.t.prompts.Messages().isEmpty(); }, 5000));
  EXPECT_EQ(x.t.prompts.Messages(), QStringList{"The sound output was lost: Connection terminated"});
  EXPECT_FALSE(x.m.Playing());
  EXPECT_TRUE(x.m.SpBtnStop->isChecked());
  QTest::qWait(50);
  EXPECT_EQ(x.t.prompts.Messages().size(), 1);

  x.t.audio.SetPlaybackDown(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return x.graph.OutputOpen(); }, 5000));
  EXPECT_EQ(x.graph.OutputDeviceName(), "Null Output");
  x.Play();
  EXPECT_TRUE(x.m.Playing());
  x.m.SpBtnStopClick();
  EXPECT_EQ(x.t.prompts.Messages().size(), 1);
}

TEST(AudioPanel, MeterReportsSetTheGauges) {
  TPanel x;
  TFormMain& m = x.m;
  m.ALPPMPlayMeterValueChange(0, 0.5, 0, 0.5);
  EXPECT_EQ(m.GaugeAVol1->Max(), 0);
  EXPECT_EQ(m.GaugeAVol1->Value(), 0);
  m.ALPPMPlayMeterValueChange(3, 1.5, 0, 1.5);
  EXPECT_EQ(m.GaugeAVol2->Max(), 2);
  EXPECT_EQ(m.GaugeAVol2->Value(), 2);
  // Record gauges move only while recording.
  m.ALPPMRecMeterValueChange(0, 40, 0, 100);
  EXPECT_EQ(m.GaugeRecVol1->Value(), 0);
  m.Recording = true;
  m.ALPPMRecMeterValueChange(0, 40, 0, 100);
  m.ALPPMRecMeterValueChange(1, 60.5, 0, 100);
  EXPECT_EQ(m.GaugeRecVol1->Value(), 40);
  EXPECT_EQ(m.GaugeRecVol2->Value(), 60);
  m.Recording = false;
  m.SpBtnStopClick();
  EXPECT_EQ(m.GaugeRecVol1->Value(), 0);
  EXPECT_EQ(m.GaugeRecVol2->Value(), 0);

  // The zones: lime in the lower half, yellow to three quarters, red above.
  TLevelGauge g;
  g.resize(10, 202);
  g.SetMax(100);
  g.SetValue(100);
  const QImage full = g.grab().toImage();
  const auto at = [&](const QImage& img, double share) {
    return img.pixelColor(5, 200 - int(share * 200)).rgb() & 0xFFFFFF;
  };
  EXPECT_EQ(at(full, 0.1), 0x00FF00u);
  EXPECT_EQ(at(full, 0.6), 0xFFFF00u);
  EXPECT_EQ(at(full, 0.9), 0xFF0000u);
  g.SetValue(30);
  const QImage low = g.grab().toImage();
  EXPECT_EQ(at(low, 0.1), 0x00FF00u);
  EXPECT_EQ(at(low, 0.6), 0xB0C4DEu);
}

}  // namespace
}  // namespace cantiva
