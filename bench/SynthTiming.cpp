// synth-onsets: claves on every sixteenth at 120 BPM from a steady sender
// thread, 10 s per buffer size; deviation of the onset intervals from their
// median, stamped against applied at buffer boundaries.
#include <QCoreApplication>
#include <cstdio>

#include "audio/SynthOut.h"
#include "probe/OnsetProbe.h"

using namespace cantiva;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString soundFont = FindGmSoundFont();
  if (soundFont.isEmpty()) {
    std::fprintf(stderr, "synth-onsets: no General MIDI soundfont in /usr/share/sounds/sf2\n");
    return 1;
  }
  for (int frames : {256, 1024}) {
    const auto stamped = probe::RunClaves(soundFont, TSynthOut::TTiming::Stamped, frames, 10.0);
    const auto naive = probe::RunClaves(soundFont, TSynthOut::TTiming::BufferStart, frames, 10.0);
    std::printf("case=synth-onsets-%d dev_p99_ms=%.3f dev_max_ms=%.3f naive_dev_p99_ms=%.3f\n", frames,
                stamped.deviation.p99Ms, stamped.deviation.maxMs, naive.deviation.p99Ms);
    std::fprintf(stderr, "  sent %d/%d, onsets %zu/%zu; against the send times: p99 %.3f ms, naive %.3f ms\n",
                 stamped.sent, naive.sent, stamped.onsets.size(), naive.onsets.size(), stamped.fromSent.p99Ms,
                 naive.fromSent.p99Ms);
    std::fflush(stdout);
  }
  return 0;
}
