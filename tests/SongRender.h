#pragma once
// A song played as the program plays it, faster than real time: the window's
// step clock and strum timer ticked by hand, a step's frames apart, and the
// engine's output (built-in synth and limiter) pulled from the null device.
// The synth must apply each message at the start of the next buffer
// (TSynthOut::TTiming::BufferStart). Shared by the level test and bench.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/FormMain.h"
#include "midi/WaveTimer.h"
#include "sequencer/Tempo.h"
#include "tests/Fixture.h"

namespace cantiva::test {

inline constexpr int kRenderRate = 48000;

inline double Db(double v) { return v > 0 ? 20.0 * std::log10(v) : -200.0; }

struct TLevel {
  double peak = 0, rms = 0;
};

inline TLevel Measure(const std::vector<float>& s) {
  TLevel l;
  double sum = 0;
  for (float v : s) {
    l.peak = std::max(l.peak, double(std::fabs(v)));
    sum += double(v) * v;
  }
  l.rms = s.empty() ? 0 : std::sqrt(sum / double(s.size()));
  return l;
}

// Ticks the step clock by hand for the given passes and keeps the output of
// the last one.
inline std::vector<float> PlayPasses(TFormMain& m, TTestServices& t, int passes) {
  const int step = StepPeriod(static_cast<float>(m.UpDownBPM->value()));
  const int strum = StrumPeriod(uint16_t(step));
  const int stepFrames = step * kRenderRate / 1000, strumFrames = strum * kRenderRate / 1000;
  m.Lnr = 1;
  m.TimerBPM->Tag = 1;
  std::vector<float> kept;
  for (int pass = 0; pass < passes; ++pass)
    for (int tick = 0; tick < 192; ++tick) {
      m.TimerBPMTimer();
      int left = stepFrames;
      std::vector<float> out;
      if (m.TimerChord3->Enabled()) {
        m.TimerChord3->SetEnabled(false);
        for (int n = 0; n < 3 && left > strumFrames; ++n) {
          const std::vector<float> part = t.audio.Render(strumFrames);
          out.insert(out.end(), part.begin(), part.end());
          left -= strumFrames;
          m.TimerChord3Timer();
        }
        m.TimerChord3->SetEnabled(false);
        m.TimerChord3->Tag = 0;
      }
      const std::vector<float> rest = t.audio.Render(left);
      out.insert(out.end(), rest.begin(), rest.end());
      if (pass == passes - 1) kept.insert(kept.end(), out.begin(), out.end());
    }
  return kept;
}

}  // namespace cantiva::test
