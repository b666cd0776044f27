/*
 * Encodes each output operation into MIDI bytes and passes them through SendMessage, which checks
 * the data bytes, applies running status and calls the derived TransmitMessage. Voice operations
 * go through SendVoiceMessage, which adds the wire channel to the kind and refuses data outside
 * 0..127. Note on, note off and mode messages then update the per-channel note sets that NoteIsOn
 * and SwitchActiveNotesOff read. Each public operation holds a TOperation for its whole length, so
 * a nested call takes the lock hooks again and a message stays together with its note-set update.
 * The controller shortcuts only fix a controller number.
 */
#include "midi/UnitMIDI.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "midi/UnitRes.h"
#include "platform/Numeric.h"

namespace cantiva {

namespace {

// Status kinds in the high nibble; SendVoiceMessage puts the wire channel in the low nibble.
constexpr uint8_t kNoteOff = 0x80, kNoteOn = 0x90, kKeyPressure = 0xA0, kControlChange = 0xB0,
                  kProgramChange = 0xC0, kChannelPressure = 0xD0, kPitchWheel = 0xE0;

// Also used for a tuning-entry count and a pitch position out of range, so the reported value is
// not always a data byte.
[[noreturn]] void RaiseDataByte(long value) {
  throw EKvMIDIError(QString::asprintf(res::SInvalidMIDIDataByte, int(value)));
}

void CheckDataByte(long value) {
  if (value < 0 || value > 127) RaiseDataByte(value);
}

// No check here: channel 1 becomes 0 and 16 becomes 15, while 0 becomes 15 and 17 becomes 0
// through the mask.
uint8_t WireChannel(TMIDIChannel Channel) { return uint8_t((Channel - 1) & 0x0F); }

}  // namespace

void ValidateChannel(int Channel) {
  if (Channel < 1 || Channel > 16)
    throw EKvMIDIError(QString::asprintf(res::SInvalidMIDIChannel, Channel));
}

// The octave is n / 12 - 2, so 60 gives index 0 and octave 3, and 127 gives index 7 and octave 8;
// the 7F mask keeps the octave at 8 or below.
QString NoteName(uint8_t Note) {
  const int n = Note & 0x7F;
  return QString::asprintf("%s%d", res::SNoteNames[n % 12], n / 12 - 2);
}

TMIDINotes* TKvMIDIOut::NotesOf(TMIDIChannel Channel) {
  return (Channel >= 1 && Channel <= 16) ? &FActiveNotes[Channel] : nullptr;
}

TMIDINotes TKvMIDIOut::GetActiveNotes(TMIDIChannel Channel) {
  TOperation op(*this);
  ValidateChannel(Channel);
  return FActiveNotes[Channel];
}

TMIDIStatusByte TKvMIDIOut::GetMIDIStatus() {
  TOperation op(*this);
  return FMIDIStatus;
}

bool TKvMIDIOut::GetRunningStatusEnabled() {
  TOperation op(*this);
  return FRunningStatusEnabled;
}

// Either way the remembered status is forgotten, so the next channel message goes out whole.
void TKvMIDIOut::SetRunningStatusEnabled(bool Value) {
  TOperation op(*this);
  FRunningStatusEnabled = Value;
  FMIDIStatus = 0;
}

void TKvMIDIOut::SendMessage(std::span<const uint8_t> Data) {
  TOperation op(*this);
  // An empty message sends nothing and leaves the remembered status as it is.
  if (Data.empty()) return;
  const size_t n = Data.size();
  const uint8_t status = Data[0];
  // Every byte after the first is a data byte, except the closing F7 of a
  // System Exclusive message.
  for (size_t i = 1; i < n; ++i) {
    // Every byte is checked before anything is transmitted: {F0, 01, F7} passes, while {90, 3C,
    // 80} raises with 128 and nothing goes out.
    if (Data[i] <= 127) continue;
    if (i == n - 1 && status == 0xF0 && Data[i] == 0xF7) continue;
    RaiseDataByte(Data[i]);
  }
  // A first byte below 80 is neither a channel nor a system status and leaves FMIDIStatus
  // untouched below.
  const bool channelStatus = status >= 0x80 && status < 0xF0;
  try {
    // With running status on, sending 90 3C 64 and then 90 3E 64 puts only 3E 64 on the wire the
    // second time. The n > 1 test sends a lone status byte whole.
    if (FRunningStatusEnabled && channelStatus && status == FMIDIStatus && n > 1)
      TransmitMessage(Data.data() + 1, n - 1);
    else
      TransmitMessage(Data.data(), n);
  } catch (...) {
    FMIDIStatus = 0;  // the device may have lost track: the next goes out whole
    throw;
  }
  // With running status off, FMIDIStatus keeps the 0 that SetRunningStatusEnabled left.
  if (!FRunningStatusEnabled) return;
  if (channelStatus)
    FMIDIStatus = status;
  else if (status >= 0xF0 && status <= 0xF7)
    FMIDIStatus = 0;
}

// Both data values are checked before the bytes are built, so a refused value sends nothing of the
// operation.
void TKvMIDIOut::SendVoiceMessage(uint8_t Kind, TMIDIChannel Channel, long Data1, long Data2) {
  CheckDataByte(Data1);
  CheckDataByte(Data2);
  const std::array<uint8_t, 3> bytes{uint8_t(Kind + WireChannel(Channel)), uint8_t(Data1),
                                     uint8_t(Data2)};
  SendMessage(bytes);
}

void TKvMIDIOut::SendNoteOff(TMIDIChannel Channel, TMIDIDataByte Key, TMIDIDataByte Velocity) {
  TOperation op(*this);
  SendVoiceMessage(kNoteOff, Channel, Key, Velocity);
  // The note set changes only after the transmit returned; a throwing transmit leaves the key's
  // bit as it was.
  if (auto* notes = NotesOf(Channel); notes && Key <= 127) notes->reset(Key);
}

void TKvMIDIOut::SendNoteOn(TMIDIChannel Channel, TMIDIDataByte Key, TMIDIDataByte Velocity) {
  TOperation op(*this);
  SendVoiceMessage(kNoteOn, Channel, Key, Velocity);
  if (auto* notes = NotesOf(Channel); notes && Key <= 127) notes->set(Key);
}

void TKvMIDIOut::SendPolyphonicKeyPressure(TMIDIChannel Channel, TMIDIDataByte Key,
                                           TMIDIDataByte Value) {
  TOperation op(*this);
  SendVoiceMessage(kKeyPressure, Channel, Key, Value);
}

void TKvMIDIOut::SendControlChange(TMIDIChannel Channel, TMIDIDataByte ControllerNum,
                                   TMIDIDataByte Value) {
  TOperation op(*this);
  SendVoiceMessage(kControlChange, Channel, ControllerNum, Value);
}

void TKvMIDIOut::SendControlChangeHR(TMIDIChannel Channel, TMIDIDataByte ControllerNum,
                                     TMIDIDataWord Value) {
  TOperation op(*this);
  // The high seven bits go out first on ControllerNum, and the low seven go out on ControllerNum +
  // 32 only for controllers 0..19. Value 1000 on controller 7 sends 7 and then 104 on controller
  // 39. The masks drop bits above the fourteenth.
  SendControlChange(Channel, ControllerNum, (Value >> 7) & 0x7F);
  if (ControllerNum <= 19) SendControlChange(Channel, ControllerNum + 32, Value & 0x7F);
}

void TKvMIDIOut::SendSwitchChange(TMIDIChannel Channel, TMIDIDataByte ControllerNum, bool Value) {
  TOperation op(*this);
  // true sends 127, false sends 0.
  SendControlChange(Channel, ControllerNum, Value ? 127 : 0);
}

void TKvMIDIOut::SendProgramChange(TMIDIChannel Channel, TMIDIDataByte ProgramNum) {
  TOperation op(*this);
  SendVoiceMessage(kProgramChange, Channel, ProgramNum, 0);
}

void TKvMIDIOut::SendChannelPressure(TMIDIChannel Channel, TMIDIDataByte Value) {
  TOperation op(*this);
  SendVoiceMessage(kChannelPressure, Channel, Value, 0);
}

void TKvMIDIOut::SendPitchWheelChange(TMIDIChannel Channel, TMIDIDataWord Value) {
  TOperation op(*this);
  // Low seven bits first, then the rest: 8192 sends 0 and 64. A value above 16383 leaves more than
  // 127 in the second byte and is refused.
  SendVoiceMessage(kPitchWheel, Channel, Value & 0x7F, Value >> 7);
}

void TKvMIDIOut::SendPitchWheelPos(TMIDIChannel Channel, float Value) {
  TOperation op(*this);
  // Negative positions scale by 8192 and positive ones by 8191, so -1.0 gives 0, 0.0 gives 8192
  // and +1.0 gives 16383.
  const double scale = Value < 0 ? 8192.0 : 8191.0;
  const long v = 8192 + Nearest(double(Value) * scale);
  // The reported value is v >> 7, so v = 16384 is reported as 128.
  if (v < 0 || v > 16383) RaiseDataByte(v >> 7);  // a position beyond -1.0 .. +1.0
  SendPitchWheelChange(Channel, TMIDIDataWord(v));
}

void TKvMIDIOut::SelectProgram(TMIDIChannel Channel, TMIDIDataWord BankNum,
                               TMIDIDataByte ProgramNum) {
  TOperation op(*this);
  // The bank goes out on controllers 0 and 32.
  CheckDataByte(ProgramNum);  // refused before the bank select goes out
  SendControlChangeHR(Channel, 0, BankNum);
  SendProgramChange(Channel, ProgramNum);
}

// Each shortcut below sends its fixed controller number; all of them are below 20, so their HR
// forms send both halves.
void TKvMIDIOut::SendModulationWheelChange(TMIDIChannel Channel, TMIDIDataByte Value) {
  SendControlChange(Channel, 1, Value);
}
void TKvMIDIOut::SendBreathControlChange(TMIDIChannel Channel, TMIDIDataByte Value) {
  SendControlChange(Channel, 2, Value);
}
void TKvMIDIOut::SendFootControllerChange(TMIDIChannel Channel, TMIDIDataByte Value) {
  SendControlChange(Channel, 4, Value);
}
void TKvMIDIOut::SendPortamentoTimeChange(TMIDIChannel Channel, TMIDIDataByte Value) {
  SendControlChange(Channel, 5, Value);
}
void TKvMIDIOut::SendDataEntry(TMIDIChannel Channel, TMIDIDataByte Value) {
  SendControlChange(Channel, 6, Value);
}
void TKvMIDIOut::SendChannelVolumeChange(TMIDIChannel Channel, TMIDIDataByte Value) {
  SendControlChange(Channel, 7, Value);
}
void TKvMIDIOut::SendBalanceChange(TMIDIChannel Channel, TMIDIDataByte Value) {
  SendControlChange(Channel, 8, Value);
}
void TKvMIDIOut::SendPanChange(TMIDIChannel Channel, TMIDIDataByte Value) {
  SendControlChange(Channel, 10, Value);
}
void TKvMIDIOut::SendExpressionChange(TMIDIChannel Channel, TMIDIDataByte Value) {
  SendControlChange(Channel, 11, Value);
}

void TKvMIDIOut::SendModulationWheelChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) {
  SendControlChangeHR(Channel, 1, Value);
}
void TKvMIDIOut::SendBreathControlChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) {
  SendControlChangeHR(Channel, 2, Value);
}
void TKvMIDIOut::SendFootControllerChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) {
  SendControlChangeHR(Channel, 4, Value);
}
void TKvMIDIOut::SendPortamentoTimeChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) {
  SendControlChangeHR(Channel, 5, Value);
}
void TKvMIDIOut::SendDataEntryHR(TMIDIChannel Channel, TMIDIDataWord Value) {
  SendControlChangeHR(Channel, 6, Value);
}
void TKvMIDIOut::SendChannelVolumeChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) {
  SendControlChangeHR(Channel, 7, Value);
}
void TKvMIDIOut::SendBalanceChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) {
  SendControlChangeHR(Channel, 8, Value);
}
void TKvMIDIOut::SendPanChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) {
  SendControlChangeHR(Channel, 10, Value);
}
void TKvMIDIOut::SendExpressionChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) {
  SendControlChangeHR(Channel, 11, Value);
}

// Switch controllers 64..69 each receive 127 or 0.
void TKvMIDIOut::SwitchSustain(TMIDIChannel Channel, bool Value) {
  SendSwitchChange(Channel, 64, Value);
}
void TKvMIDIOut::SwitchPortamento(TMIDIChannel Channel, bool Value) {
  SendSwitchChange(Channel, 65, Value);
}
void TKvMIDIOut::SwitchSostenuto(TMIDIChannel Channel, bool Value) {
  SendSwitchChange(Channel, 66, Value);
}
void TKvMIDIOut::SwitchSoftPedal(TMIDIChannel Channel, bool Value) {
  SendSwitchChange(Channel, 67, Value);
}
void TKvMIDIOut::SwitchLegato(TMIDIChannel Channel, bool Value) {
  SendSwitchChange(Channel, 68, Value);
}
void TKvMIDIOut::SwitchHold2(TMIDIChannel Channel, bool Value) {
  SendSwitchChange(Channel, 69, Value);
}

// Controllers 120 and 121 go out as plain control changes and leave the note set as it is, unlike
// the mode messages below.
void TKvMIDIOut::SwitchAllSoundOff(TMIDIChannel Channel) { SendControlChange(Channel, 120, 0); }

void TKvMIDIOut::ResetAllControllers(TMIDIChannel Channel) { SendControlChange(Channel, 121, 0); }

void TKvMIDIOut::SwitchLocalControl(TMIDIChannel Channel, bool Value) {
  SendSwitchChange(Channel, 122, Value);
}

// The channel's whole note set is cleared only after the message went out; for a channel outside
// 1..16 nothing is cleared.
void TKvMIDIOut::SendModeMessage(TMIDIChannel Channel, uint8_t ControllerNum, long Value) {
  TOperation op(*this);
  SendVoiceMessage(kControlChange, Channel, ControllerNum, Value);
  if (auto* notes = NotesOf(Channel)) notes->reset();
}

void TKvMIDIOut::SwitchAllNotesOff(TMIDIChannel Channel) {
  TOperation op(*this);
  // Unlike the other mode messages, an invalid channel is refused here before anything is sent.
  ValidateChannel(Channel);
  SendModeMessage(Channel, 123, 0);
}

void TKvMIDIOut::SwitchOmniModeOff(TMIDIChannel Channel) { SendModeMessage(Channel, 124, 0); }

void TKvMIDIOut::SwitchOmniModeOn(TMIDIChannel Channel) { SendModeMessage(Channel, 125, 0); }

void TKvMIDIOut::SwitchMonoModeOn(TMIDIChannel Channel, int ChannelCount) {
  // The masked count still passes CheckDataByte, so counts 128..255 are refused.
  SendModeMessage(Channel, 126, ChannelCount & 0xFF);
}

void TKvMIDIOut::SwitchPolyModeOn(TMIDIChannel Channel) { SendModeMessage(Channel, 127, 0); }

// Layout: F0 7F device 08 02 program count, then four bytes per entry (key and three frequency
// bytes), then F7, which is 8 + 4n bytes. SendMessage refuses any device, program, key or
// frequency byte above 127.
void TKvMIDIOut::SendSingleNoteTuningChange(TMIDIDataByte TargetDeviceID,
                                            TMIDIDataByte TuningProgramNum,
                                            std::span<const TSingleNoteTuningData> TuningData) {
  TOperation op(*this);
  const size_t n = TuningData.size();
  // The count travels in one data byte, so more than 127 entries is refused before anything is
  // built.
  if (n > 127) RaiseDataByte(long(n));
  std::vector<uint8_t> bytes;
  bytes.reserve(8 + 4 * n);
  bytes.insert(bytes.end(), {0xF0, 0x7F, TargetDeviceID, 0x08, 0x02, TuningProgramNum, uint8_t(n)});
  for (const auto& entry : TuningData) {
    bytes.push_back(entry.Key);
    bytes.insert(bytes.end(), entry.Frequency.begin(), entry.Frequency.end());
  }
  bytes.push_back(0xF7);
  SendMessage(bytes);
}

// A channel outside 1..16 or a key above 127 answers false rather than raising.
bool TKvMIDIOut::NoteIsOn(TMIDIChannel Channel, TMIDIDataByte Key) {
  TOperation op(*this);
  const auto* notes = NotesOf(Channel);
  return notes && Key <= 127 && notes->test(Key);
}

void TKvMIDIOut::SwitchActiveNotesOff(TMIDIChannel Channel) {
  TOperation op(*this);
  ValidateChannel(Channel);
  if (FActiveNotes[Channel].none()) return;
  // Each note off clears its own bit as the loop goes on. If a send throws, the keys not yet
  // reached stay marked as sounding.
  for (int key = 0; key <= 127; ++key)
    if (FActiveNotes[Channel].test(key)) SendNoteOff(Channel, TMIDIDataByte(key), 127);
}

void TKvMIDIOut::SwitchActiveNotesOff() {
  TOperation op(*this);
  // The first channel that throws ends the loop, unlike ReleaseActiveNotes, which goes on to the
  // next channel.
  for (int ch = 1; ch <= 16; ++ch) SwitchActiveNotesOff(TMIDIChannel(ch));
}

void TKvMIDIOut::ReleaseActiveNotes() noexcept {
  for (int ch = 1; ch <= 16; ++ch) {
    try {
      SwitchActiveNotesOff(TMIDIChannel(ch));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cantiva: note offs of channel %d on release failed: %s\n", ch,
                   e.what());
    } catch (...) {
      std::fprintf(stderr, "cantiva: note offs of channel %d on release failed\n", ch);
    }
  }
}

}  // namespace cantiva
