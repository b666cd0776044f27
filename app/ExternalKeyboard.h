#pragma once
#include <cstdint>

#include "app/MainState.h"
#include "midi/UnitMIDI.h"

namespace cantiva {

// What the routing of an external keyboard reaches outside the main state.
// The key display is carried out on the UI thread with NoteNr as it is at
// the call.
class IKeyboardHost {
public:
  virtual ~IKeyboardHost() = default;
  virtual IKvMIDIOut* MidiOut() = 0;
  virtual void ShowKeyDown() = 0;
  virtual void ShowKeyUp() = 0;
};

// Messages that return before the song lock is taken: clock, active
// sensing, and everything while the program closes or a record file is
// being finished.
bool MidiInIgnored(const TMainState& s, uint8_t aStatus);

// Routes one message from an external keyboard to the output. The caller
// holds the song lock.
void RouteMidiIn(TMainState& s, IKeyboardHost& host, uint8_t aStatus, uint8_t aData1, uint8_t aData2);

// Note offs for every key the keyboard holds, on the channel each sounds
// on, with its key shown released; for a change of channel mode, after
// which a key's own note off would go to another channel. The caller holds
// the song lock.
void ReleaseHeldKeys(TMainState& s, IKeyboardHost& host);

}  // namespace cantiva
