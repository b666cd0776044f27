// The level a user hears: every demo and Song, played by the window's step
// clock into the built-in synth and out of the engine, limiter included.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>

#include "app/ProgramEntry.h"
#include "audio/AudioEngine.h"
#include "audio/SynthOut.h"
#include "midi/UnitMidiOut.h"
#include "project/DemoSource.h"
#include "tests/SongRender.h"

namespace cantiva {
namespace {

// Peaks between -6 and -1 dBFS (the limiter's ceiling), the demos' averages
// within 3 dB either side of their middle, whichever soundfont is installed.
TEST(DemoLevelTest, DemosAndSongPeakLikeFinishedMusicAndMatchInLevel) {
  const QString font = FindGmSoundFont();
  if (font.isEmpty()) GTEST_SKIP() << "no General MIDI soundfont installed";
  test::TTestServices t;
  t.services.paths.ExePath = QCoreApplication::applicationFilePath();
  TAudioEngine engine(t.audio);
  t.services.engine = &engine;
  {
    TSynthMidiOutBackend synth(engine, font);
    synth.WaitLoaded();  // the first notes are measured
    SetMidiOutBackend(&synth);
    TWindows w = CreateWindows(t.services);
    TFormMain& m = *w.FormMain;
    m.FormShow();
    m.TimerMessTimer();
    ASSERT_NE(synth.Synth(), nullptr);
    synth.Synth()->SetTiming(TSynthOut::TTiming::BufferStart);
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/cantiva/");
    double quietest = 0, loudest = -200;
    QString quietestName, loudestName;
    const auto check = [&](const QString& what, const std::vector<float>& played) {
      const test::TLevel l = test::Measure(played);
      EXPECT_GE(test::Db(l.peak), -6.0) << what.toStdString();
      EXPECT_LE(test::Db(l.peak), -1.0 + 0.01) << what.toStdString();
      m.AllNotesOff();
      t.audio.Render(test::kRenderRate);
      return test::Db(l.rms);
    };
    for (const QString& name : DemoNames()) {
      m.WillOpenProj = true;
      m.LoadBeat = false;
      m.sNewProjName = folder + name + QStringLiteral(".ctv");
      m.ReadProjFile();
      const double rms = check(name, test::PlayPasses(m, t, 1));
      if (rms < quietest) quietest = rms, quietestName = name;
      if (rms > loudest) loudest = rms, loudestName = name;
    }
    EXPECT_LE(loudest - quietest, 6.0) << "demo averages from " << quietest << " (" << quietestName.toStdString() << ") to " << loudest << " ("
        << loudestName.toStdString() << ") dBFS";
    m.CloseProj();
    for (int draw = 0; draw < 3; ++draw) {
      m.SpBtnSongClick();
      check(QStringLiteral("Song"), test::PlayPasses(m, t, 1));
    }
  }
  SetMidiOutBackend(nullptr);
  engine.Close();
}

}  // namespace
}  // namespace cantiva
