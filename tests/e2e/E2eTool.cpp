// cantiva-e2e: the end-to-end test's helper.
//   cantiva-e2e settings <file>         a valid settings file of a first run's values
//   cantiva-e2e project <file.ctv>      the test song: a melody and a drum part
//   cantiva-e2e check <recording.wav>   hears the test song in a recording
//   cantiva-e2e record <file.wav> <s>   records s seconds of the default capture
//                                       device through the program's record chain
//   cantiva-e2e check-sine <file.wav> <Hz> <s>  at least s seconds of a sine without a gap
//   cantiva-e2e click-project <file.ctv> <BPM> <backing file>
//                                       a side stick on every beat, nothing else,
//                                       with the backing file at full level
// The song and the check share the schedule below.
#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sndfile.h>
#include <vector>

#include "app/PropFile.h"
#include "audio/RecordChain.h"
#include "project/ProjectFile.h"
#include "project/TextFile.h"

using namespace cantiva;

namespace {

constexpr float Tempo = 160.0f;        // step 47 ms, a melodic row every 94 ms
constexpr double RowSeconds = 0.094;
constexpr int RowsPerNote = 5;
constexpr std::array<int, 6> Melody = {60, 64, 67, 72, 69, 65};  // C4 E4 G4 C5 A4 F4
constexpr std::array<int, 4> DrumRows = {36, 40, 44, 48};     // after the melody has died away
constexpr int Marimba = 12;            // a short, clearly pitched sound
constexpr int SnareKeyIndex = 38 - 27;

int Fail(const char* what) {
  std::fprintf(stderr, "cantiva-e2e: %s\n", what);
  return 1;
}

int MakeSettings(const QString& path) {
  TTextBuffer buffer;
  buffer.SetLines(PropFileLines(TPropSettings{}));
  const TTextWrite w = buffer.SaveToFile(path);
  return w.Ok ? 0 : Fail(qPrintable(w.ErrorText));
}

int MakeProject(const QString& path) {
  TProjectData d;
  d.Tempo = Tempo;
  d.PlayLength = 0;
  d.Instr[0] = Marimba;
  d.DrumKey[0] = SnareKeyIndex;
  d.Grid.Reset();
  for (size_t i = 0; i < Melody.size(); ++i)
    d.Grid.SetCells(0, int(i) * RowsPerNote, QString::number(Melody[i]));
  // Track 5 holds a cell per tick: two to a melodic row.
  for (int row : DrumRows) d.Grid.SetCells(4, 2 * row, QStringLiteral("1"));
  TProjBuffer buffer;
  const TTextWrite w = SaveProject(buffer, d, path);
  return w.Ok ? 0 : Fail(qPrintable(w.ErrorText));
}

int MakeClickProject(const QString& path, float bpm, const QString& backing) {
  TProjectData d;
  d.Tempo = bpm;
  d.PlayLength = 0;
  d.AVol = 0;
  d.BackingFile = backing;
  d.DrumKey[0] = 37 - 27;  // side stick
  d.Grid.Reset();
  // Track 5 steps in 32nd notes: a beat is 8 of its rows.
  for (int row = 0; row < 192; row += 8) d.Grid.SetCells(4, row, QStringLiteral("1"));
  TProjBuffer buffer;
  const TTextWrite w = SaveProject(buffer, d, path);
  return w.Ok ? 0 : Fail(qPrintable(w.ErrorText));
}

// The fundamental of a window by the cumulative mean normalised difference
// (YIN): the first lag whose dip falls below the threshold, refined to the
// bottom of that dip. 0 when no lag is clearly periodic.
double Pitch(const std::vector<float>& x, size_t from, size_t n, int rate) {
  if (from + n > x.size()) return 0;
  const int minLag = rate / 1200, maxLag = rate / 80;
  const size_t w = n - size_t(maxLag);
  std::vector<double> d(maxLag + 1, 0.0);
  for (int lag = 1; lag <= maxLag; ++lag) {
    double s = 0;
    for (size_t i = 0; i < w; ++i) {
      const double diff = x[from + i] - x[from + i + lag];
      s += diff * diff;
    }
    d[lag] = s;
  }
  double run = 0;
  std::vector<double> cm(maxLag + 1, 1.0);
  for (int lag = 1; lag <= maxLag; ++lag) {
    run += d[lag];
    cm[lag] = run > 0 ? d[lag] * lag / run : 1.0;
  }
  for (int lag = minLag; lag < maxLag; ++lag) {
    if (cm[lag] < 0.2) {
      while (lag + 1 < maxLag && cm[lag + 1] < cm[lag]) ++lag;
      // Parabolic interpolation around the dip.
      const double a = cm[lag - 1], b = cm[lag], c = cm[lag + 1];
      const double den = a - 2 * b + c;
      const double shift = den != 0 ? 0.5 * (a - c) / den : 0;
      return rate / (lag + shift);
    }
  }
  return 0;
}

double Energy(const std::vector<float>& hp, double t0, double t1, int rate) {
  const long a = std::max(0L, long(t0 * rate)), b = std::min(long(hp.size()), long(t1 * rate));
  double s = 0;
  for (long i = a; i < b; ++i) s += double(hp[i]) * hp[i];
  return b > a ? s / double(b - a) : 0;
}

int Check(const char* path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path, SFM_READ, &info);
  if (!f) return Fail("the recording cannot be read");
  std::vector<float> frames(size_t(info.frames) * info.channels);
  sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  const int rate = info.samplerate;
  std::vector<float> x(size_t(info.frames));
  for (size_t i = 0; i < x.size(); ++i) {
    double s = 0;
    for (int c = 0; c < info.channels; ++c) s += frames[i * info.channels + c];
    x[i] = float(s / info.channels);
  }
  float peak = 0;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  std::printf("recording: %.2f s, peak %.3f\n", double(x.size()) / rate, peak);
  if (peak < 0.01f) return Fail("the recording is silent");

  // The song's first sound is the first note; everything else follows the
  // step clock from there.
  size_t first = 0;
  while (first < x.size() && std::fabs(x[first]) < 0.1f * peak) ++first;
  const double t0 = double(first) / rate;
  std::printf("first sound at %.3f s\n", t0);
  int bad = 0;
  for (size_t i = 0; i < Melody.size(); ++i) {
    const double start = t0 + double(i) * RowsPerNote * RowSeconds + 0.04;
    const double f0 = Pitch(x, size_t(start * rate), size_t(0.2 * rate), rate);
    const double note = f0 > 0 ? 69 + 12 * std::log2(f0 / 440.0) : 0;
    const bool ok = std::fabs(note - Melody[i]) < 0.5;
    std::printf("note %zu: expected %d, heard %.2f (%.1f Hz)%s\n", i + 1, Melody[i], note, f0,
                ok ? "" : "  WRONG");
    bad += !ok;
  }
  // Drum hits: broadband, so they stand out in the signal's first difference.
  std::vector<float> hp(x.size(), 0.f);
  for (size_t i = 1; i < x.size(); ++i) hp[i] = x[i] - x[i - 1];
  for (int row : DrumRows) {
    const double t = t0 + row * RowSeconds;
    const double before = Energy(hp, t - 0.16, t - 0.06, rate);
    const double after = Energy(hp, t - 0.02, t + 0.06, rate);
    const bool ok = after > 8 * before && after > 1e-6;
    std::printf("drum hit at row %d: energy %.2e against %.2e before%s\n", row, after, before,
                ok ? "" : "  MISSING");
    bad += !ok;
  }
  return bad == 0 ? 0 : Fail("the song was not heard as written");
}

// Records through TRecordChain on PortAudio, as the program does: 48 kHz,
// 24-bit WAV from the capture device named "default" (else the first).
int Record(const QString& path, double seconds) {
  auto backend = MakePortAudioBackend();
  TRecordChain chain(*backend);
  const QStringList devices = chain.CaptureDeviceNames();
  if (devices.isEmpty()) return Fail("no capture device");
  chain.SetDeviceName(devices.contains(QStringLiteral("default")) ? QStringLiteral("default")
                                                                   : devices.first());
  chain.SetSampleRate(48000);
  chain.SetBits(24);
  chain.SetLoggerFileName(TRecordFormat::Wave, path);
  chain.SetLoggerEnabled(TRecordFormat::Wave, true);
  QString error;
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  if (!chain.StartInput(error)) return Fail(qPrintable(error));
  const auto t1 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto t2 = Clock::now();
  if (!chain.CloseLogger(TRecordFormat::Wave, error)) return Fail(qPrintable(error));
  const auto t3 = Clock::now();
  auto secs = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  const double length = double(chain.FramesWritten()) / 48000.0;
  std::printf("recorded from \"%s\": start %.3f s, ran %.3f s, stop %.3f s; %.3f s in the file, "
              "%.1f ms of input lost\n",
              qPrintable(chain.DeviceName()), secs(t1 - t0), secs(t2 - t1), secs(t3 - t2), length,
              chain.SecondsLost() * 1000.0);
  if (chain.FramesLost() != 0) return Fail("the recording lost input");
  // The file holds what came while the stream ran, give or take one of the
  // source's blocks (2 s): one it held at the start, one on its way at the stop.
  if (length > secs(t3 - t0) + 2.5 || length < secs(t2 - t1) - 2.5)
    return Fail("the file's length does not match the time recorded");
  return 0;
}

// The file holds at least the given seconds of a sine of the given
// frequency, each 20 ms window in phase with the first and at its level: a
// lost piece shifts the phase (unless it is whole seconds long, which the
// length check of Record catches), a gap filled with silence drops the level.
int CheckSine(const char* path, double frequency, double seconds) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path, SFM_READ, &info);
  if (!f) return Fail("the recording cannot be read");
  std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
  sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  const int rate = info.samplerate;
  const double length = double(info.frames) / rate;
  std::printf("recording: %.3f s at %d Hz, %d channels\n", length, rate, info.channels);
  int bad = 0;
  if (length < seconds) {
    std::printf("shorter than %.1f s\n", seconds);
    ++bad;
  }
  // The source starts at its own phase; the sound begins with its first block.
  size_t from = 0;
  while (from < size_t(info.frames) && std::fabs(frames[from * size_t(info.channels)]) < 0.01f) ++from;
  const size_t window = size_t(rate) / 50;
  const double w = 2.0 * M_PI * frequency / rate;
  double phase0 = 0.0, level0 = 0.0;
  int windows = 0, jumps = 0, drops = 0;
  for (size_t at = from; at + window <= size_t(info.frames); at += window, ++windows) {
    double a = 0.0, b = 0.0;
    for (size_t i = 0; i < window; ++i) {
      const double v = frames[(at + i) * size_t(info.channels)];
      a += v * std::sin(w * double(at + i));
      b += v * std::cos(w * double(at + i));
    }
    const double phase = std::atan2(b, a), level = 2.0 * std::hypot(a, b) / double(window);
    if (windows == 0) {
      phase0 = phase;
      level0 = level;
      continue;
    }
    const double d = std::remainder(phase - phase0, 2.0 * M_PI);
    const bool jump = std::fabs(d) > 0.02, drop = level < 0.9 * level0;
    if ((jump || drop) && jumps + drops < 10)
      std::printf("at %.3f s: phase off by %.3f rad, level %.3f of %.3f\n", double(at) / rate, d,
                  level, level0);
    jumps += jump;
    drops += drop && !jump;
  }
  std::printf("%d windows of 20 ms, level %.3f: %d out of phase, %d quieter\n", windows, level0,
              jumps, drops);
  if (windows < 10 || level0 < 0.05) {
    std::printf("too little of the sine\n");
    ++bad;
  }
  bad += jumps + drops;
  return bad == 0 ? 0 : Fail("the recording is not the whole sine");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && qstrcmp(argv[1], "record") == 0)
    return Record(QString::fromLocal8Bit(argv[2]), std::atof(argv[3]));
  if (argc == 5 && qstrcmp(argv[1], "click-project") == 0)
    return MakeClickProject(QString::fromLocal8Bit(argv[2]), float(std::atof(argv[3])),
                            QString::fromLocal8Bit(argv[4]));
  if (argc == 5 && qstrcmp(argv[1], "check-sine") == 0)
    return CheckSine(argv[2], std::atof(argv[3]), std::atof(argv[4]));
  if (argc == 3) {
    const QString arg = QString::fromLocal8Bit(argv[2]);
    if (qstrcmp(argv[1], "settings") == 0) return MakeSettings(arg);
    if (qstrcmp(argv[1], "project") == 0) return MakeProject(arg);
    if (qstrcmp(argv[1], "check") == 0) return Check(argv[2]);
  }
  return Fail("usage: cantiva-e2e settings|project|check <file> | record <file> <s> | "
              "check-sine <file> <Hz> <s> | click-project <file.ctv> <BPM> <backing file>");
}
