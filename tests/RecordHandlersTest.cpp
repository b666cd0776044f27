#include <gtest/gtest.h>
#include <sndfile.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <thread>

#include <unistd.h>

#include "app/FormMain.h"
#include "app/LevelGauge.h"
#include "app/SecondaryForms.h"
#include "audio/AudioEngine.h"
#include "audio/PlayGraph.h"
#include "midi/WaveTimer.h"
#include "tests/AudioFixtures.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"
#include "tests/RecordingMidiOut.h"

namespace cantiva {
namespace {

// What a record file holds, as another program reads it.
struct TReadBack {
  bool ok = false;
  int rate = 0, channels = 0, subtype = 0, major = 0;
  int64_t frames = 0;
  double peak = 0.0;
};

TReadBack ReadBack(const QString& path) {
  TReadBack r;
  SF_INFO info{};
  SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (!f) return r;
  r.ok = true;
  r.rate = info.samplerate;
  r.channels = info.channels;
  r.frames = info.frames;
  r.subtype = info.format & SF_FORMAT_SUBMASK;
  r.major = info.format & SF_FORMAT_TYPEMASK;
  // A recording short of 4 GiB is a RIFF WAVE file, its format chunk in the
  // extensible form (libsndfile names that WAVEX).
  if (r.major == SF_FORMAT_WAVEX) r.major = SF_FORMAT_WAV;
  std::vector<float> buf(4096 * size_t(std::max(info.channels, 1)));
  sf_count_t n;
  while ((n = sf_readf_float(f, buf.data(), 4096)) > 0)
    for (sf_count_t i = 0; i < n * info.channels; ++i)
      r.peak = std::max(r.peak, double(std::fabs(buf[size_t(i)])));
  sf_close(f);
  return r;
}

// The known input of the null capture device is a 440 Hz sine of peak 0.5.
constexpr double kInputPeak = 0.5;

struct RecordThreadTest : ::testing::Test {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  std::shared_ptr<test::TRecordingOut> out = std::make_shared<test::TRecordingOut>();

  void SetUp() override {
    m.FMidiOut = out;
    m.UpdateBPM();
  }
  void TearDown() override {
    if (m.TimerBPM->Enabled() || m.Paused) m.SpBtnStopClick();
  }

  QString Path(const QString& name) const { return t.root.path() + QLatin1Char('/') + name; }
  // Rec with the properties accepted and the file named in the save dialog.
  void Rec(const QString& name) {
    t.prompts.AnswerFile(name.isEmpty() ? QString() : Path(name));
    m.SpBtnRecClick();
  }
  bool Armed() const { return !m.sRecFileName.isEmpty() && !m.Recording; }
  bool Idle() const {
    return m.sRecFileName.isEmpty() && !m.Recording && !m.RecordingRunning() &&
           !m.SpBtnRec->isChecked() && !m.ILLedRec->Active() && m.SaveRecDlgFileName.isEmpty() &&
           m.FormAudio->LblRec->text().isEmpty();
  }
};

struct TFormatCase {
  const char* ext;
  int rateIndex, bitsIndex;
  double level;
  int rate, subtype;  // as read back
};

// Through the window's chain: rate, bits, duration and the record volume's
// level in the file; Ogg forces 44100 Hz 16-bit input whatever the lists say.
TEST_F(RecordThreadTest, RecordsTheInputInTheChosenFormat) {
  const TFormatCase cases[] = {
      {".wav", 2, 2, 0.8, 48000, SF_FORMAT_PCM_24},
      {".wav", 0, 0, 1.0, 11025, SF_FORMAT_PCM_U8},
      {".wav", 3, 3, 0.5, 96000, SF_FORMAT_PCM_32},
      {".wav", 1, 1, 0.25, 44100, SF_FORMAT_PCM_16},
      {".ogg", 3, 3, 1.0, 44100, SF_FORMAT_VORBIS},
  };
  int n = 0;
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.rate));
    m.sRExt = QString::fromLatin1(c.ext);
    m.CBoxSRate->setCurrentIndex(c.rateIndex);
    m.CBoxBits->setCurrentIndex(c.bitsIndex);
    m.FormAudio->TrackBarRecVol->setValue(int(std::lround(10000 * (1.0 - c.level))));
    const QString name = QStringLiteral("take%1").arg(++n);
    Rec(name);
    ASSERT_TRUE(Armed());
    EXPECT_EQ(m.sRecFileName, Path(name) + m.sRExt);
    EXPECT_EQ(m.FormAudio->LblRec->text(), name + m.sRExt);
    EXPECT_TRUE(m.SpBtnRec->isChecked());
    EXPECT_FALSE(m.ILLedRec->Active());
    EXPECT_FALSE(QFile::exists(m.sRecFileName));  // nothing is written while armed
    EXPECT_EQ(m.GaugeRecVol1->Value(), 0);

    m.SpBtnPlayClick();
    ASSERT_TRUE(m.Recording);
    EXPECT_TRUE(m.ILLedRec->Active());
    EXPECT_EQ(t.audio.CaptureDevice(), "Null Input");
    EXPECT_EQ(t.audio.CaptureFormat().sampleRate, c.rate);
    ASSERT_TRUE(t.audio.Capture(c.rate / 2));
    // The record gauges show the input at the record volume.
    m.RecChain->DeliverReports();
    EXPECT_NEAR(m.GaugeRecVol1->Value(), 100 * kInputPeak * c.level, 1.5);
    EXPECT_EQ(m.GaugeRecVol2->Value(), m.GaugeRecVol1->Value());
    const QString file = m.sRecFileName;
    m.SpBtnStopClick();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(m.GaugeRecVol1->Value(), 0);
    EXPECT_FALSE(t.audio.Capture(1));  // the input is off

    const TReadBack r = ReadBack(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.rate, c.rate);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(r.subtype, c.subtype);
    EXPECT_EQ(r.major, m.sRExt == ".ogg" ? SF_FORMAT_OGG : SF_FORMAT_WAV);
    if (m.sRExt == ".wav") EXPECT_EQ(r.frames, c.rate / 2);
    else EXPECT_NEAR(double(r.frames), c.rate / 2.0, 2048.0);
    EXPECT_NEAR(r.peak, kInputPeak * c.level, m.sRExt == ".ogg" ? 0.03 : 0.01);
    // The lists' rate and bits apply again after the finish.
    EXPECT_EQ(m.RecChain->SampleRate(), int(m.iSampleRate));
    EXPECT_EQ(m.RecChain->Bits(), int(m.iBits));
  }
  EXPECT_TRUE(t.prompts.Messages().isEmpty()) << t.prompts.Messages().join('\n').toStdString();
}

// The record meter's timer runs with the input and rests once the gauges
// have shown the finish.
TEST_F(RecordThreadTest, RecordMeterRestsWithoutARecording) {
  EXPECT_FALSE(m.RecMeterTimer->isActive());
  m.SpBtnPlayClick();
  Rec(QStringLiteral("meter"));
  EXPECT_TRUE(m.RecMeterTimer->isActive());
  ASSERT_TRUE(t.audio.Capture(4800));
  m.SpBtnStopClick();
  QElapsedTimer waited;
  waited.start();
  while (m.RecMeterTimer->isActive() && waited.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(m.RecMeterTimer->isActive());
  EXPECT_EQ(m.GaugeRecVol1->Value(), 0);
}

// A capture device that fails mid-recording: the file is finished with what
// arrived, the song plays on, and the user learns how much was recorded.
TEST_F(RecordThreadTest, AFailingCaptureDeviceFinishesTheFileAndSaysSo) {
  m.SpBtnPlayClick();
  Rec(QStringLiteral("cut"));
  ASSERT_TRUE(m.Recording);
  const int rate = int(m.iSampleRate);
  ASSERT_TRUE(t.audio.Capture(rate * 5 + rate / 2));
  ASSERT_TRUE(t.audio.FailCapture());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.Recording; }, 3000));
  EXPECT_TRUE(Idle());
  EXPECT_TRUE(m.TimerBPM->Enabled());
  EXPECT_EQ(t.prompts.Messages(),
            QStringList{"The record device failed: the recording stopped early, after 0:05."});
  const TReadBack r = ReadBack(Path("cut.wav"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.frames, rate * 5 + rate / 2);
}

// A disk that fills mid-recording: the recording ends then, not at Stop,
// with one message naming the system's reason and how much the file keeps;
// the song plays on and the file reads back.
TEST_F(RecordThreadTest, AFullDiskEndsTheRecordingAtOnceAndSaysSo) {
  const struct {
    const char* ext;
    off_t room;
  } cases[] = {{".wav", 2 * 48000 * 6 + 60000}, {".ogg", 12001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    t.prompts.Clear();
    m.sRExt = QString::fromLatin1(c.ext);
    test::SmallDiskRoom = c.room;
    m.RecChain->SetWriteFunctionForTest(test::SmallDisk);
    m.SpBtnPlayClick();
    Rec(QStringLiteral("full"));
    ASSERT_TRUE(m.Recording);
    const QString file = m.sRecFileName;
    const int rate = t.audio.CaptureFormat().sampleRate;
    ASSERT_TRUE(t.audio.Capture(rate * 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.Recording; }, 5000));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(m.GaugeRecVol1->Value(), 0);
    EXPECT_TRUE(m.TimerBPM->Enabled());
    EXPECT_FALSE(t.audio.Capture(1));  // the input is off

    const TReadBack r = ReadBack(file);
    ASSERT_TRUE(r.ok);
    EXPECT_GT(r.frames, 0);
    EXPECT_LT(r.frames, rate * 5);
    const qint64 kept = r.frames / rate;
    EXPECT_EQ(t.prompts.Messages(),
              QStringList{QStringLiteral("The record file could not be written: No space left on "
                                         "device. The recording stopped early, after 0:%1.")
                              .arg(kept, 2, 10, QLatin1Char('0'))});
    m.SpBtnStopClick();
    m.RecChain->SetWriteFunctionForTest(nullptr);
  }
}

TEST_F(RecordThreadTest, RecWhilePlayingStartsAtOnceAndThePanelButtonFinishesIt) {
  m.SpBtnPlayClick();
  Rec(QStringLiteral("live"));
  ASSERT_TRUE(m.Recording);
  ASSERT_TRUE(t.audio.Capture(24000));

  // Rec and Pause are refused while the file is written.
  m.SpBtnRecClick();
  m.SpBtnPauseClick();
  EXPECT_EQ(t.prompts.Messages(),
            QStringList({"Recording in progress", "Recording in progress"}));
  EXPECT_TRUE(m.Recording);
  EXPECT_TRUE(m.SpBtnRec->isChecked());
  EXPECT_TRUE(m.ILLedRec->Active());
  EXPECT_TRUE(m.SpBtnPlay->isChecked());
  EXPECT_TRUE(m.TimerBPM->Enabled());
  ASSERT_TRUE(t.audio.Capture(24000));

  // The audio panel's record button: the file is finished, the song plays on.
  m.CloseRec();
  EXPECT_TRUE(Idle());
  EXPECT_TRUE(m.TimerBPM->Enabled());
  EXPECT_EQ(ReadBack(Path("live.wav")).frames, 48000);
}

TEST_F(RecordThreadTest, ArmedStatesAndTheirWaysOut) {
  // Rec while paused arms; Play resumes the song and starts the recording.
  m.SpBtnPlayClick();
  m.SpBtnPauseClick();
  Rec(QStringLiteral("paused"));
  EXPECT_TRUE(Armed());
  m.SpBtnPlayClick();
  EXPECT_TRUE(m.Recording);
  m.SpBtnStopClick();
  EXPECT_TRUE(ReadBack(Path("paused.wav")).ok);

  // Rec while armed drops the first name and asks again.
  Rec(QStringLiteral("first"));
  Rec(QStringLiteral("second"));
  EXPECT_EQ(m.sRecFileName, Path("second.wav"));
  // The panel's button drops an armed recording; no file is made.
  m.CloseRec();
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(QFile::exists(Path("first.wav")));
  EXPECT_FALSE(QFile::exists(Path("second.wav")));

  // Cancelled properties: no save dialog, nothing armed.
  m.ShowRecProperties = [this] { m.PropCancel = true; };
  m.SpBtnRecClick();
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(m.PropCancel);
  m.ShowRecProperties = nullptr;
  // Cancelled save dialog: nothing armed.
  Rec(QString());
  EXPECT_TRUE(Idle());

  // A name ending in a dot has no extension yet: it gets the format's.
  Rec(QStringLiteral("take."));
  EXPECT_EQ(m.sRecFileName, Path("take.wav"));
  m.CloseRec();

  // A name with another extension keeps it and is recorded as WAV.
  Rec(QStringLiteral("odd.mp3"));
  EXPECT_EQ(m.sRecFileName, Path("odd.mp3"));
  m.SpBtnPlayClick();
  t.audio.Capture(1000);
  m.SpBtnStopClick();
  const TReadBack r = ReadBack(Path("odd.mp3"));
  EXPECT_EQ(r.major, SF_FORMAT_WAV);
  EXPECT_EQ(r.frames, 1000);
  EXPECT_TRUE(t.prompts.Messages().isEmpty());
}

TEST_F(RecordThreadTest, ReplaceQuestion) {
  const QString existing = Path("old.wav");
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
  }
  // The name typed without its extension still finds the file.
  for (TAnswer a : {TAnswer::No, TAnswer::Cancel, TAnswer::None}) {
    t.prompts.AnswerQuestion(a);
    Rec(QStringLiteral("old"));
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(m.DlgNo || m.DlgCancel || m.DlgYes);
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep");
  }
  EXPECT_EQ(t.prompts.ShownItems().back().text, "Do you want to replace existing file old?");
  t.prompts.AnswerQuestion(TAnswer::Yes);
  Rec(QStringLiteral("old"));
  EXPECT_TRUE(Armed());
  EXPECT_FALSE(m.DlgYes);
  m.SpBtnPlayClick();
  t.audio.Capture(2000);
  m.SpBtnStopClick();
  EXPECT_EQ(ReadBack(existing).frames, 2000);
}

// A settings apply during a recording deletes the partial file and keeps the
// name armed; the next Play records it anew from the start.
TEST_F(RecordThreadTest, SettingsApplyWhileRecordingRecordsAnew) {
  m.SpBtnPlayClick();
  Rec(QStringLiteral("again"));
  t.audio.Capture(5000);
  const QString file = m.sRecFileName;
  ASSERT_TRUE(QFile::exists(file));
  m.PropOKStop = true;
  m.SpBtnStopClick();
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_EQ(m.sRecFileName, file);
  EXPECT_FALSE(m.Recording);
  m.SpBtnPlayClick();
  EXPECT_TRUE(m.Recording);
  t.audio.Capture(3000);
  m.SpBtnStopClick();
  EXPECT_EQ(ReadBack(file).frames, 3000);
  EXPECT_TRUE(Idle());
}

// Input that never reaches the file, lost by the device or by a block larger
// than the writer's free queue, is reported at the finish; the file keeps
// the rest and stays valid.
TEST_F(RecordThreadTest, LostInputIsReportedAndTheFileIsKept) {
  m.SpBtnPlayClick();
  Rec(QStringLiteral("lossy"));
  ASSERT_TRUE(m.Recording);
  const int rate = t.audio.CaptureFormat().sampleRate;
  const int64_t burst = int64_t(std::ceil(TRecordChain::kMinRingSeconds * rate)) + rate;
  ASSERT_TRUE(t.audio.Capture(4800));
  ASSERT_TRUE(t.audio.Capture(int(burst), true));
  const int deviceLost = rate / 200;  // 5 ms
  ASSERT_TRUE(t.audio.LoseCapture(deviceLost));
  ASSERT_TRUE(t.audio.Capture(4800));
  const QString file = m.sRecFileName;
  m.SpBtnStopClick();
  EXPECT_TRUE(Idle());

  const TReadBack r = ReadBack(file);
  ASSERT_TRUE(r.ok);
  const int64_t delivered = 4800 + burst + 4800;
  const int64_t dropped = delivered - r.frames;
  EXPECT_GE(dropped, burst - int64_t(TRecordChain::kMinRingSeconds * rate));
  const int64_t ms = (dropped + deviceLost) * 1000 / rate + ((dropped + deviceLost) * 1000 % rate ? 1 : 0);
  EXPECT_EQ(t.prompts.Messages(), QStringList{QStringLiteral("The recording lost %1 ms of input").arg(ms)});

  // Blocks of several seconds, as a sound server's sources send, are taken
  // whole; a take without loss says nothing.
  t.prompts.Clear();
  m.SpBtnPlayClick();
  Rec(QStringLiteral("clean"));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(t.audio.Capture(4 * rate, true));
  m.SpBtnStopClick();
  EXPECT_EQ(ReadBack(Path("clean.wav")).frames, 8 * rate);
  EXPECT_TRUE(t.prompts.Messages().isEmpty()) << t.prompts.Messages().join('\n').toStdString();
}

// Escape finishes the file as CloseRec would, with its one wait, and goes
// on with nothing CloseRec would complete: a waiting project open would ask
// about the changed song (the fake refuses an unscripted question).
TEST_F(RecordThreadTest, EscapeWhileRecordingLeavesAReadableFile) {
  m.SpBtnPlayClick();
  Rec(QStringLiteral("escape"));
  t.audio.Capture(12345);
  m.StrGrid.SetCells(0, 0, "60");
  m.ProjChange = true;
  m.WillOpenProj = true;
  m.sNewProjName = Path("next.ctv");
  t.waits.Waited.clear();
  EXPECT_THROW(m.FormKeyDown(Qt::Key_Escape), TProgramEnded);
  EXPECT_EQ(t.waits.Waited, std::vector<unsigned>{50});
  EXPECT_TRUE(t.prompts.ShownItems().empty() ||
              t.prompts.ShownItems().back().kind != TFakePrompts::Shown::Question);
  EXPECT_TRUE(m.WillOpenProj);
  m.TimerBPM->SetEnabled(false);
  const TReadBack r = ReadBack(Path("escape.wav"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.frames, 12345);
  EXPECT_NEAR(r.peak, kInputPeak * 0.8, 0.01);
}

// The Stop at the end of a play, carried out on the UI thread, finishes a
// running recording and completes what waited for it.
TEST_F(RecordThreadTest, EndOfPlayStopFinishesTheRecording) {
  m.SpBtnPlayClick();
  Rec(QStringLiteral("ending"));
  ASSERT_TRUE(m.Recording);
  t.audio.Capture(7000);
  const QString waiting = Path("waiting.wav");
  ASSERT_TRUE(test::WriteFrameWav(waiting, 60000));
  m.sNewAFile = waiting;
  m.sNewExt1 = QStringLiteral(".wav");
  m.WillOpenA = true;
  m.TimerStopTimer();
  m.TimerStopTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.Playing(); }, 3000));
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(m.ClosingRec);
  EXPECT_EQ(ReadBack(Path("ending.wav")).frames, 7000);
  EXPECT_FALSE(m.WillOpenA);
  EXPECT_EQ(m.sOrigFile, waiting);
}

TEST_F(RecordThreadTest, EndProgramCompletesARunningRecording) {
  m.sRExt = QStringLiteral(".ogg");
  m.SpBtnPlayClick();
  Rec(QStringLiteral("end"));
  t.audio.Capture(44100);
  EXPECT_THROW(m.EndProgram(1), TProgramEnded);
  m.TimerBPM->SetEnabled(false);
  const TReadBack r = ReadBack(Path("end.ogg"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.major, SF_FORMAT_OGG);
  EXPECT_GT(r.frames, 40000);
}

TEST_F(RecordThreadTest, CaptureDeviceList) {
  // No device: the message, unless a first run's properties dialog is pending.
  m.ChooseProp = true;
  m.CBoxRec->clear();
  m.CBoxRecChange();
  EXPECT_TRUE(t.prompts.Messages().isEmpty());
  m.ChooseProp = false;
  m.CBoxRecChange();
  EXPECT_EQ(t.prompts.Messages(),
            QStringList({"Audio record device could not be found. Please open the system's sound "
                         "settings and select and enable some record device."}));
  m.CBoxRec->addItems({"Null Input"});
  EXPECT_EQ(m.RecChain->DeviceName(), "Null Input");
}

TEST(RecordNoDevice, RecWithoutCaptureDeviceArmsNothing) {
  test::TTestServices t;
  TNullAudioBackend noCapture({QStringLiteral("Null Output")}, {});
  t.services.audio = &noCapture;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  m.SaveRecDlgFileName = QStringLiteral("left");
  m.SpBtnRec->setChecked(true);
  m.SpBtnRecClick();
  EXPECT_TRUE(m.sRecFileName.isEmpty());
  EXPECT_TRUE(m.SaveRecDlgFileName.isEmpty());
  EXPECT_FALSE(m.SpBtnRec->isChecked());
  EXPECT_EQ(t.prompts.Messages().size(), 1);
  EXPECT_TRUE(t.prompts.Messages()[0].startsWith("Audio record device could not be found."));
}

// The record file is compared with the backing file as the same file on
// disk, whatever path names it: Play refuses and the file stays as it was.
TEST(RecordBackingFile, RecordFileInThePlayerByAnotherPath) {
  test::TTestServices t;
  TAudioEngine engine{t.audio, {48000, 256}};
  TPlayGraph graph{engine};
  t.services.engine = &engine;
  t.services.playGraph = &graph;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  m.FMidiOut = std::make_shared<test::TRecordingOut>();
  ASSERT_TRUE(QDir(t.root.path()).mkdir(QStringLiteral("sub")));
  const QString backing = t.root.path() + QStringLiteral("/take.wav");
  ASSERT_TRUE(test::WriteFrameWav(backing, 100000));
  t.prompts.AnswerFile(backing);
  w.FormAudio->SpBtnOpenAClick();
  ASSERT_EQ(graph.FilePlayer().FileName(), backing);

  // Another path to the same file, and a hard link to it.
  const QString linked = t.root.path() + QStringLiteral("/linked.wav");
  ASSERT_EQ(::link(QFile::encodeName(backing).constData(), QFile::encodeName(linked).constData()), 0);
  for (const QString& name : {t.root.path() + QStringLiteral("/sub/../take.wav"), linked}) {
    SCOPED_TRACE(name.toStdString());
    t.prompts.Clear();
    t.prompts.AnswerQuestion(TAnswer::Yes);
    t.prompts.AnswerFile(name);
    m.SpBtnRecClick();
    ASSERT_FALSE(m.sRecFileName.isEmpty());
    m.SpBtnPlayClick();
    EXPECT_TRUE(t.prompts.Messages().contains(
        "Record file is opened in the audio player. Cantiva is unable to overwrite the file."));
    EXPECT_FALSE(m.TimerBPM->Enabled());
    EXPECT_TRUE(m.sRecFileName.isEmpty());
    EXPECT_FALSE(m.SpBtnRec->isChecked());
    EXPECT_EQ(ReadBack(backing).frames, 100000);
  }
}

// The record meter reports the gained input, and falls to silence once the
// mixer stops.
TEST(RecordChain, MeterFollowsTheGain) {
  TNullAudioBackend backend({}, {QStringLiteral("In")});
  TRecordChain chain(backend);
  chain.SetDeviceName(QStringLiteral("In"));
  std::vector<std::pair<int, double>> reports;
  chain.OnMeterValueChange = [&](int ch, double value, double, double max) {
    EXPECT_EQ(max, TRecordChain::kMeterFullScale);
    reports.push_back({ch, value});
  };
  chain.SetGain(0.5);
  QString error;
  ASSERT_TRUE(chain.StartInput(error)) << error.toStdString();
  backend.Capture(4410);
  chain.DeliverReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NEAR(reports[0].second, 25.0, 0.5);
  EXPECT_NEAR(reports[1].second, 25.0, 0.5);
  chain.DeliverReports();
  EXPECT_EQ(reports.size(), 2u);  // unchanged peaks are not reported again
  chain.DisableInput();
  chain.StopMixer();
  chain.DeliverReports();
  EXPECT_EQ(reports.back().second, 0.0);
  // A device that is gone refuses the start.
  chain.SetDeviceName(QStringLiteral("Gone"));
  EXPECT_FALSE(chain.StartInput(error));
  EXPECT_FALSE(error.isEmpty());
}

// The writer's queue holds several of the device's largest blocks, and never
// less than its floor.
TEST(RecordChain, QueueIsSizedForTheDevicesBlocks) {
  const struct {
    double inputLatency;
    int frames, rate;
    double seconds;
  } cases[] = {
      {0.0, 256, 48000, TRecordChain::kMinRingSeconds},
      {0.2, 4096, 44100, TRecordChain::kMinRingSeconds},
      {2.0, 256, 48000, TRecordChain::kMinRingSeconds},
      {3.0, 48000, 48000, 16.0},
  };
  for (const auto& c : cases) {
    TAudioStreamInfo info;
    info.inputLatency = c.inputLatency;
    info.framesPerBuffer = c.frames;
    info.sampleRate = c.rate;
    EXPECT_DOUBLE_EQ(TRecordChain::RingSecondsFor(info), c.seconds) << c.inputLatency;
  }
  EXPECT_GE(TRecordChain::kMinRingSeconds, 8.0);
}

// A real-time capture thread feeds the writer thread while the UI thread
// changes the gain; the finished file holds what was captured.
TEST(RecordChainThreadTest, RealTimeCaptureIntoAWaveFile) {
  QTemporaryDir dir;
  TNullAudioBackend backend({}, {QStringLiteral("In")});
  backend.SetRealTime(true);
  TRecordChain chain(backend);
  chain.SetDeviceName(QStringLiteral("In"));
  chain.SetSampleRate(48000);
  chain.SetBits(16);
  const QString file = dir.path() + QStringLiteral("/rt.wav");
  chain.SetLoggerFileName(TRecordFormat::Wave, file);
  chain.SetLoggerEnabled(TRecordFormat::Wave, true);
  QString error;
  ASSERT_TRUE(chain.StartInput(error)) << error.toStdString();
  for (int i = 0; i < 20; ++i) {
    chain.SetGain(i % 2 ? 1.0 : 0.5);
    chain.DeliverReports();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(chain.CloseLogger(TRecordFormat::Wave, error)) << error.toStdString();
  EXPECT_FALSE(chain.InputRunning());
  const TReadBack r = ReadBack(file);
  ASSERT_TRUE(r.ok);
  EXPECT_GT(r.frames, 0);
  EXPECT_EQ(uint64_t(r.frames), chain.FramesWritten());
  EXPECT_LE(r.peak, kInputPeak + 0.01);
}

}  // namespace
}  // namespace cantiva
