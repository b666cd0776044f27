// cantiva-demo-levels: the level of every demo and of Song, as the program
// plays them: the project loaded into the window, its steps and strums sent
// by the real sequencer to the built-in synth, and the engine's output pulled
// from the null playback device, limiter included. The steps are ticked by
// hand, one step's frames apart, so a song renders faster than it plays.
//
//   cantiva-demo-levels <soundfont> [song draws]
//     For each demo of the program folder, the second of two passes:
//       <name>  peak=<dBFS> rms=<dBFS>
//     then Song at the default settings, once for each draw:
//       Song <n>  peak=<dBFS> rms=<dBFS>
//   cantiva-demo-levels <soundfont> balance
//     For each demo, the melody against the other melodic tracks in the
//     melody's own band (its notes' fundamentals up to two octaves above),
//     and the kick's peaks against the bass below 150 Hz, each rendered alone:
//       <name>  melody=<dB over the rest> kick=<dB of kick peaks over bass peaks>
#include <QApplication>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/FormMain.h"
#include "app/ProgramEntry.h"
#include "audio/AudioEngine.h"
#include "audio/SynthOut.h"
#include "midi/UnitMidiOut.h"
#include "midi/WaveTimer.h"
#include "project/DemoSource.h"
#include "project/ProjectFile.h"
#include "sequencer/Tempo.h"
#include "tests/Fixture.h"
#include "tests/SongRender.h"

using namespace cantiva;

namespace {

constexpr int kRate = test::kRenderRate;
using test::Db;
using test::Measure;
using test::PlayPasses;
using test::TLevel;

// A band-pass of two second-order sections (high-pass at lo, low-pass at hi)
// over the left channel, for comparing parts in one band.
std::vector<float> Band(const std::vector<float>& stereo, double lo, double hi) {
  auto section = [](std::vector<float>& x, double f, bool high) {
    const double w = 2 * M_PI * f / kRate, c = std::cos(w), a = std::sin(w) / std::sqrt(2.0);
    double b0 = high ? (1 + c) / 2 : (1 - c) / 2, b1 = high ? -(1 + c) : 1 - c, b2 = b0;
    const double a0 = 1 + a, a1 = -2 * c, a2 = 1 - a;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& v : x) {
      const double y = (b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
      x2 = x1, x1 = v, y2 = y1, y1 = y;
      v = float(y);
    }
  };
  std::vector<float> mono;
  for (size_t i = 0; i < stereo.size(); i += 2) mono.push_back(stereo[i]);
  section(mono, lo, true);
  section(mono, hi, false);
  return mono;
}

double Hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// The demo with only the given tracks sounding.
std::vector<float> PlayTracks(TFormMain& m, test::TTestServices& t, const QString& path, std::initializer_list<int> tracks) {
  m.ProjChange = false;  // no question about the muted copy
  m.WillOpenProj = true;
  m.LoadBeat = false;
  m.sNewProjName = path;
  m.ReadProjFile();
  // A slider the file leaves where it was runs no handler: every one runs.
  for (int track = 1; track <= 12; ++track) m.TrackBarVolChange(track);
  for (int track = 1; track <= 12; ++track)
    if (std::find(tracks.begin(), tracks.end(), track) == tracks.end()) m.TrVol[track] = 0;
  std::vector<float> out = PlayPasses(m, t, 2);
  m.AllNotesOff();
  t.audio.Render(kRate);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: cantiva-demo-levels <soundfont> [song draws]\n");
    return 2;
  }
  const QString font = QString::fromLocal8Bit(argv[1]);
  const int draws = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 8;
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/cantiva");

  test::TTestServices t;
  t.services.paths.ExePath = QCoreApplication::applicationFilePath();
  TAudioEngine engine(t.audio);
  t.services.engine = &engine;
  TSynthMidiOutBackend synth(engine, font);
  synth.WaitLoaded();  // the first notes are measured
  SetMidiOutBackend(&synth);
  {
    TWindows w = CreateWindows(t.services);
    TFormMain& m = *w.FormMain;
    m.FormShow();
    m.TimerMessTimer();
    if (!synth.Synth()) {
      std::fprintf(stderr, "the synth did not open\n");
      return 1;
    }
    synth.Synth()->SetTiming(TSynthOut::TTiming::BufferStart);
    std::printf("font=%s gain=%.4f\n", qPrintable(QFileInfo(font).fileName()), synth.Synth()->Gain());
    const bool balance = argc > 2 && QByteArray(argv[2]) == "balance";
    if (balance) {
      for (const QString& name : DemoNames()) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".ctv");
        TProjBuffer buffer;
        const TProjectData d = LoadProject(buffer, path).Data;
        int lo = 127, hi = 0, kickTrack = 0;
        for (int r = 0; r < 96; ++r)
          if (const int n = d.Grid.Cells(0, r).toInt()) lo = std::min(lo, n), hi = std::max(hi, n);
        for (int track = 5; track <= 12; ++track)
          if (d.DrumKey[track - 5] + 27 == 35 || d.DrumKey[track - 5] + 27 == 36) kickTrack = kickTrack ? kickTrack : track;
        std::printf("%-24s", qPrintable(name));
        if (lo <= hi) {
          const auto mel = Band(PlayTracks(m, t, path, {1}), Hz(lo), 4 * Hz(hi));
          const auto rest = Band(PlayTracks(m, t, path, {2, 3, 4}), Hz(lo), 4 * Hz(hi));
          std::printf(" melody=%+5.1f", Db(Measure(mel).rms) - Db(Measure(rest).rms));
        }
        if (kickTrack) {
          const auto kick = Band(PlayTracks(m, t, path, {kickTrack}), 30, 150);
          const auto bass = Band(PlayTracks(m, t, path, {4}), 30, 150);
          std::printf(" kick=%+5.1f", Db(Measure(kick).peak) - Db(Measure(bass).peak));
        }
        std::printf("\n");
        std::fflush(stdout);
      }
    }
    std::vector<double> rmsAll;
    for (const QString& name : balance ? QStringList() : DemoNames()) {
      m.WillOpenProj = true;
      m.LoadBeat = false;
      m.sNewProjName = folder + QLatin1Char('/') + name + QStringLiteral(".ctv");
      m.ReadProjFile();
      const TLevel l = Measure(PlayPasses(m, t, 2));
      m.AllNotesOff();
      t.audio.Render(kRate);
      rmsAll.push_back(Db(l.rms));
      std::printf("%-24s peak=%6.1f rms=%6.1f\n", qPrintable(name), Db(l.peak), Db(l.rms));
      std::fflush(stdout);
    }
    std::sort(rmsAll.begin(), rmsAll.end());
    if (!balance) std::printf("demos rms from %.1f to %.1f\n", rmsAll.front(), rmsAll.back());
    m.CloseProj();
    for (int i = 0; i < (balance ? 0 : draws); ++i) {
      m.SpBtnSongClick();
      const TLevel l = Measure(PlayPasses(m, t, 1));
      m.AllNotesOff();
      t.audio.Render(kRate);
      std::printf("Song %-19d peak=%6.1f rms=%6.1f\n", i + 1, Db(l.peak), Db(l.rms));
    }
  }
  SetMidiOutBackend(nullptr);
  engine.Close();
  return 0;
}
