#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/MainState.h"
#include "midi/UnitMIDI.h"

namespace cantiva {

// What a tick of the step clock reaches outside the main state: the output,
// the position tag of the step timer, the other timers and the displays. The
// displays are carried out on the UI thread with the values given.
class IPlayHost {
public:
  virtual ~IPlayHost() = default;
  virtual IKvMIDIOut* MidiOut() = 0;
  virtual int BPMTag() = 0;
  virtual void SetBPMTag(int tag) = 0;
  virtual void EnableChordTimer() = 0;
  virtual void EnableStopTimer() = 0;
  virtual void ShowProgress(int value) = 0;
  virtual void ResetKeys() = 0;
  virtual void ShowPlayKey(uint8_t key) = 0;
};

// The note whose on-screen key the sequencer lights last.
extern std::atomic<uint8_t> PlayKey;

// One tick of the step clock. The caller holds the song lock.
void PlayStep(TMainState& s, IPlayHost& host);

// The senders of the tracks; called by PlayStep in track order.
void PlayTrack1(TMainState& s, IPlayHost& host);
void PlayTrack2(TMainState& s, IPlayHost& host);
void PlayTrack3(TMainState& s, IPlayHost& host);
void PlayTrack4(TMainState& s, IPlayHost& host);
void PlayDrum(TMainState& s, IPlayHost& host, int track);  // tracks 5 to 12

// One tick of the chord strum; tag is the strum step 0..2. Returns true when
// the strum is over (the timer is then disabled with tag 0). The caller
// holds the song lock.
bool Chord3Step(TMainState& s, IPlayHost& host, int& tag);

}  // namespace cantiva
