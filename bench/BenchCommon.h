#pragma once
// Pieces the benchmarks share.

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/ExternalKeyboard.h"
#include "midi/UnitMidiOut.h"

namespace cantiva::bench {

// The external keyboard as the window routes it, without the window.
class TBenchKeyboard final : public IKeyboardHost {
public:
  explicit TBenchKeyboard(IKvMIDIOut& out) : fOut(out) {}
  IKvMIDIOut* MidiOut() override { return &fOut; }
  void ShowKeyDown() override {}
  void ShowKeyUp() override {}

private:
  IKvMIDIOut& fOut;
};

// The value at rank ceil(p * n) of the sorted values; 0 for none.
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t rank = size_t(std::ceil(p * double(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

}  // namespace cantiva::bench
