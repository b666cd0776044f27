#pragma once
// Pieces the benchmarks share.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include "app/ExternalKeyboard.h"
#include "midi/UnitMidiIn.h"
#include "midi/UnitMidiOut.h"
#include "platform/LiveSend.h"
#include "platform/VirtualMidiIn.h"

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

// A virtual MIDI keyboard played through the MIDI input unit and the
// window's routing (DoMidiInData) into out, on channel 10; live: each note
// in a TLiveSend scope, as the window sends it. Inject notes on Keyboard().
class TBenchExternalKeyboard {
public:
  TBenchExternalKeyboard(IKvMIDIOut& out, bool live) : fHost(out) {
    fState.ChSelectTag = 1;  // the keyboard's own channel: 10, the drums
    FinalizeUnitMidiIn();
    SetMidiInBackend(&fKeyboard);
    MidiInput().SetOnMidiData([this, live](int32_t, uint8_t s, uint8_t d1, uint8_t d2) {
      if (MidiInIgnored(fState, s)) return;
      std::optional<TLiveSend> scope;
      if (live) scope.emplace();
      std::lock_guard lock(fState.FCriticalSection);
      RouteMidiIn(fState, fHost, s, d1, d2);
    });
    MidiInput().Open(0);
  }
  ~TBenchExternalKeyboard() {
    MidiInput().CloseAll();
    FinalizeUnitMidiIn();
    SetMidiInBackend(nullptr);
  }
  TVirtualMidiIn& Keyboard() { return fKeyboard; }

private:
  TMainState fState;
  TBenchKeyboard fHost;
  TVirtualMidiIn fKeyboard{QStringList{QStringLiteral("Keyboard")}};
};

// The value at rank ceil(p * n) of the sorted values; 0 for none.
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t rank = size_t(std::ceil(p * double(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

}  // namespace cantiva::bench
