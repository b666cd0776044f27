// cantiva-e2e: the end-to-end test's helper.
//   cantiva-e2e settings <file>         a valid settings file of a first run's values
//   cantiva-e2e project <file.ctv>      the test song: a melody and a drum part
//   cantiva-e2e check <recording.wav>   hears the test song in a recording
// The song and the check share the schedule below.
#include <QString>
#include <array>
#include <cmath>
#include <cstdio>
#include <sndfile.h>
#include <vector>

#include "app/PropFile.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    const QString arg = QString::fromLocal8Bit(argv[2]);
    if (qstrcmp(argv[1], "settings") == 0) return MakeSettings(arg);
    if (qstrcmp(argv[1], "project") == 0) return MakeProject(arg);
    if (qstrcmp(argv[1], "check") == 0) return Check(argv[2]);
  }
  return Fail("usage: cantiva-e2e settings|project|check <file>");
}
