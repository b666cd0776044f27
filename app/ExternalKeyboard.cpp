/*
 * Turns messages from an external MIDI keyboard into calls on the main MIDI output. RouteMidiIn
 * records the channel each held key sounds on in HeldKeyChannel, and clears it on release.
 * ReleaseHeldKeys later uses those entries, so a note off reaches the channel its note on went to.
 * Both functions expect the song lock to be held.
 */
#include "app/ExternalKeyboard.h"

namespace cantiva {

namespace {

constexpr uint8_t kModulationWheel = 1;

}  // namespace

bool MidiInIgnored(const TMainState& s, uint8_t aStatus) {
  return aStatus == 0xF8 || aStatus == 0xFE || s.WillCloseApp || s.ClosingRec;
}

void RouteMidiIn(TMainState& s, IKeyboardHost& host, uint8_t aStatus, uint8_t aData1, uint8_t aData2) {
  IKvMIDIOut* out = host.MidiOut();
  if (!out) return;
  // ch is the 1-based incoming channel: status 0x93 gives kind 0x90 and ch 4.
  const uint8_t ch = uint8_t((aStatus & 0x0F) + 1);
  const uint8_t kind = aStatus & 0xF0;
  if (kind == 0xE0) {
    // The second data byte is the high half: data1 0 with data2 64 gives 8192.
    out->SendPitchWheelChange(s.FChannel, uint16_t(aData2 * 128 + aData1));
    return;
  }
  if (kind == 0xB0) {
    // The modulation wheel goes on as the coarse half of the 14-bit value;
    // other controllers would mean something else as modulation.
    if (aData1 == kModulationWheel) out->SendModulationWheelChangeHR(s.FChannel, uint16_t(aData2 << 7));
    return;
  }
  if (kind != 0x80 && kind != 0x90) return;
  const uint8_t outCh = s.ChSelectTag == 1 ? ch : uint8_t(s.FChannel);
  const uint8_t key = aData1 & 0x7F;
  if (kind == 0x90 && aData2 != 0) {
    uint8_t velocity = aData2;
    // Unless VelocityTag is 1, channels 1 to 4 take their TrVol entry masked to 7 bits, and higher
    // channels take 126.
    if (s.VelocityTag != 1) velocity = ch <= 4 ? uint8_t(s.TrVol[ch] & 0x7F) : 126;
    out->SendNoteOn(outCh, key, velocity);
    s.HeldKeyChannel[key] = outCh;
    s.NoteNr = aData1;
    host.ShowKeyDown();
  } else {
    out->SendNoteOff(outCh, key, 0);
    s.HeldKeyChannel[key] = 0;
    s.NoteNr = aData1;
    host.ShowKeyUp();
  }
}

void ReleaseHeldKeys(TMainState& s, IKeyboardHost& host) {
  IKvMIDIOut* out = host.MidiOut();
  for (int key = 0; key < 128; ++key) {
    const uint8_t ch = s.HeldKeyChannel[size_t(key)];
    if (ch == 0) continue;
    s.HeldKeyChannel[size_t(key)] = 0;
    if (out) out->SendNoteOff(ch, uint8_t(key), 0);
    s.NoteNr = uint8_t(key);
    host.ShowKeyUp();
  }
}

}  // namespace cantiva
