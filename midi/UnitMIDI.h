#pragma once
#include <QString>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>

#include "midi/UnitBase.h"

// The MIDI value types, the output interface IKvMIDIOut, the
// encoder TKvMIDIOut with its record of sounding notes, NoteName and the
// MIDI error class.
namespace cantiva {

using TMIDIChannel = uint8_t;     // 1 to 16
using TMIDIDataByte = uint8_t;    // 0 to 127
using TMIDIDataWord = uint16_t;   // 0 to 16383
using TMIDIStatusByte = uint8_t;  // 128 to 255
using TMIDINotes = std::bitset<128>;  // bit k set: key k sounds

// One entry of a single-note tuning change: the key and three frequency
// bytes; DWord is the same four bytes as one value, the key lowest.
struct TSingleNoteTuningData {
  TMIDIDataByte Key = 0;
  std::array<uint8_t, 3> Frequency{};

  uint32_t DWord() const {
    return uint32_t(Key) | uint32_t(Frequency[0]) << 8 | uint32_t(Frequency[1]) << 16 |
           uint32_t(Frequency[2]) << 24;
  }
  static TSingleNoteTuningData FromDWord(uint32_t v) {
    return {uint8_t(v), {uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
  }
};

class EKvMIDIError : public EKvError {
public:
  using EKvError::EKvError;
};

// Returns when Channel is 1 to 16; else raises EKvMIDIError
// "Invalid MIDI channel number (%d)".
void ValidateChannel(int Channel);

// "C3" for note 60, "C-2" for 0, "G8" for 127 (the note is taken and 7F).
QString NoteName(uint8_t Note);

// The output through which every MIDI message of the system leaves: the 53
// operations, in their order. An interface reference is a
// std::shared_ptr<IKvMIDIOut>; the last release destroys the output.
class IKvMIDIOut {
public:
  virtual ~IKvMIDIOut() = default;

  virtual TMIDINotes GetActiveNotes(TMIDIChannel Channel) = 0;                          // 1
  virtual QString GetName() = 0;                                                        // 2
  virtual TMIDIStatusByte GetMIDIStatus() = 0;                                          // 3
  virtual bool GetRunningStatusEnabled() = 0;                                           // 4
  virtual void SetRunningStatusEnabled(bool Value) = 0;                                 // 5
  virtual void SendMessage(std::span<const uint8_t> Data) = 0;                          // 6
  virtual void SendNoteOff(TMIDIChannel Channel, TMIDIDataByte Key, TMIDIDataByte Velocity) = 0;  // 7
  virtual void SendNoteOn(TMIDIChannel Channel, TMIDIDataByte Key, TMIDIDataByte Velocity) = 0;   // 8
  virtual void SendPolyphonicKeyPressure(TMIDIChannel Channel, TMIDIDataByte Key,
                                         TMIDIDataByte Value) = 0;                      // 9
  virtual void SendControlChange(TMIDIChannel Channel, TMIDIDataByte ControllerNum,
                                 TMIDIDataByte Value) = 0;                              // 10
  virtual void SendControlChangeHR(TMIDIChannel Channel, TMIDIDataByte ControllerNum,
                                   TMIDIDataWord Value) = 0;                            // 11
  virtual void SendSwitchChange(TMIDIChannel Channel, TMIDIDataByte ControllerNum,
                                bool Value) = 0;                                        // 12
  virtual void SendProgramChange(TMIDIChannel Channel, TMIDIDataByte ProgramNum) = 0;   // 13
  virtual void SendChannelPressure(TMIDIChannel Channel, TMIDIDataByte Value) = 0;      // 14
  virtual void SendPitchWheelChange(TMIDIChannel Channel, TMIDIDataWord Value) = 0;     // 15
  virtual void SendPitchWheelPos(TMIDIChannel Channel, float Value) = 0;                // 16
  virtual void SelectProgram(TMIDIChannel Channel, TMIDIDataWord BankNum,
                             TMIDIDataByte ProgramNum) = 0;                             // 17
  virtual void SendModulationWheelChange(TMIDIChannel Channel, TMIDIDataByte Value) = 0;  // 18
  virtual void SendBreathControlChange(TMIDIChannel Channel, TMIDIDataByte Value) = 0;    // 19
  virtual void SendFootControllerChange(TMIDIChannel Channel, TMIDIDataByte Value) = 0;   // 20
  virtual void SendPortamentoTimeChange(TMIDIChannel Channel, TMIDIDataByte Value) = 0;   // 21
  virtual void SendDataEntry(TMIDIChannel Channel, TMIDIDataByte Value) = 0;              // 22
  virtual void SendChannelVolumeChange(TMIDIChannel Channel, TMIDIDataByte Value) = 0;    // 23
  virtual void SendBalanceChange(TMIDIChannel Channel, TMIDIDataByte Value) = 0;          // 24
  virtual void SendPanChange(TMIDIChannel Channel, TMIDIDataByte Value) = 0;              // 25
  virtual void SendExpressionChange(TMIDIChannel Channel, TMIDIDataByte Value) = 0;       // 26
  virtual void SendModulationWheelChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) = 0;  // 27
  virtual void SendBreathControlChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) = 0;    // 28
  virtual void SendFootControllerChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) = 0;   // 29
  virtual void SendPortamentoTimeChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) = 0;   // 30
  virtual void SendDataEntryHR(TMIDIChannel Channel, TMIDIDataWord Value) = 0;              // 31
  virtual void SendChannelVolumeChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) = 0;    // 32
  virtual void SendBalanceChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) = 0;          // 33
  virtual void SendPanChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) = 0;              // 34
  virtual void SendExpressionChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) = 0;       // 35
  virtual void SwitchSustain(TMIDIChannel Channel, bool Value) = 0;                       // 36
  virtual void SwitchPortamento(TMIDIChannel Channel, bool Value) = 0;                    // 37
  virtual void SwitchSostenuto(TMIDIChannel Channel, bool Value) = 0;                     // 38
  virtual void SwitchSoftPedal(TMIDIChannel Channel, bool Value) = 0;                     // 39
  virtual void SwitchLegato(TMIDIChannel Channel, bool Value) = 0;                        // 40
  virtual void SwitchHold2(TMIDIChannel Channel, bool Value) = 0;                         // 41
  virtual void SwitchAllSoundOff(TMIDIChannel Channel) = 0;                               // 42
  virtual void ResetAllControllers(TMIDIChannel Channel) = 0;                             // 43
  virtual void SwitchLocalControl(TMIDIChannel Channel, bool Value) = 0;                  // 44
  virtual void SwitchAllNotesOff(TMIDIChannel Channel) = 0;                               // 45
  virtual void SwitchOmniModeOff(TMIDIChannel Channel) = 0;                               // 46
  virtual void SwitchOmniModeOn(TMIDIChannel Channel) = 0;                                // 47
  virtual void SwitchMonoModeOn(TMIDIChannel Channel, int ChannelCount) = 0;              // 48
  virtual void SwitchPolyModeOn(TMIDIChannel Channel) = 0;                                // 49
  virtual void SendSingleNoteTuningChange(TMIDIDataByte TargetDeviceID,
                                          TMIDIDataByte TuningProgramNum,
                                          std::span<const TSingleNoteTuningData> TuningData) = 0;  // 50
  virtual bool NoteIsOn(TMIDIChannel Channel, TMIDIDataByte Key) = 0;                     // 51
  virtual void SwitchActiveNotesOff(TMIDIChannel Channel) = 0;                            // 52
  virtual void SwitchActiveNotesOff() = 0;                                                // 53
};

// The input side's interface and base class; the device class and the
// program's one input object are in UnitMidiIn.
class IKvMidiIn {
public:
  virtual ~IKvMidiIn() = default;
};

class TKvMidiIn : public IKvMidiIn {};

// The encoder: builds the bytes of every operation and hands them to
// TransmitMessage. Derived classes supply TransmitMessage and GetName.
//
// Choices made here:
// - Running status is off by default; with it off every message goes out
//   whole and FMIDIStatus stays 0. With it on, a channel message (status
//   80..EF) sent whole becomes the remembered status and a following message
//   with that status goes out without its status byte; a system message
//   (F0..F7), SetRunningStatusEnabled and a failed transmit clear it;
//   real-time bytes (F8..FF) leave it alone.
// - The unchecked operations put (Channel - 1) and 0F on the wire and touch
//   no note set for a channel outside 1 to 16.
// - A data byte above 127 is refused with EKvMIDIError
//   "Invalid MIDI data byte (%d)" before anything of the operation is sent.
//
// The encoder has no lock; LockOperation/UnlockOperation are hooks through
// which a device class serializes whole operations (message and note-set
// update) with its registry. They nest: an operation that calls another one
// takes the hook again.
class TKvMIDIOut : public virtual IKvMIDIOut {
public:
  TKvMIDIOut() = default;
  TKvMIDIOut(const TKvMIDIOut&) = delete;
  TKvMIDIOut& operator=(const TKvMIDIOut&) = delete;
  // A base destructor cannot reach the derived TransmitMessage: the device
  // class calls ReleaseActiveNotes() first in its own destructor.
  ~TKvMIDIOut() override = default;

  TMIDINotes GetActiveNotes(TMIDIChannel Channel) override;
  TMIDIStatusByte GetMIDIStatus() override;
  bool GetRunningStatusEnabled() override;
  void SetRunningStatusEnabled(bool Value) override;
  void SendMessage(std::span<const uint8_t> Data) override;
  void SendNoteOff(TMIDIChannel Channel, TMIDIDataByte Key, TMIDIDataByte Velocity) override;
  void SendNoteOn(TMIDIChannel Channel, TMIDIDataByte Key, TMIDIDataByte Velocity) override;
  void SendPolyphonicKeyPressure(TMIDIChannel Channel, TMIDIDataByte Key,
                                 TMIDIDataByte Value) override;
  void SendControlChange(TMIDIChannel Channel, TMIDIDataByte ControllerNum,
                         TMIDIDataByte Value) override;
  void SendControlChangeHR(TMIDIChannel Channel, TMIDIDataByte ControllerNum,
                           TMIDIDataWord Value) override;
  void SendSwitchChange(TMIDIChannel Channel, TMIDIDataByte ControllerNum, bool Value) override;
  void SendProgramChange(TMIDIChannel Channel, TMIDIDataByte ProgramNum) override;
  void SendChannelPressure(TMIDIChannel Channel, TMIDIDataByte Value) override;
  void SendPitchWheelChange(TMIDIChannel Channel, TMIDIDataWord Value) override;
  void SendPitchWheelPos(TMIDIChannel Channel, float Value) override;
  void SelectProgram(TMIDIChannel Channel, TMIDIDataWord BankNum,
                     TMIDIDataByte ProgramNum) override;
  void SendModulationWheelChange(TMIDIChannel Channel, TMIDIDataByte Value) override;
  void SendBreathControlChange(TMIDIChannel Channel, TMIDIDataByte Value) override;
  void SendFootControllerChange(TMIDIChannel Channel, TMIDIDataByte Value) override;
  void SendPortamentoTimeChange(TMIDIChannel Channel, TMIDIDataByte Value) override;
  void SendDataEntry(TMIDIChannel Channel, TMIDIDataByte Value) override;
  void SendChannelVolumeChange(TMIDIChannel Channel, TMIDIDataByte Value) override;
  void SendBalanceChange(TMIDIChannel Channel, TMIDIDataByte Value) override;
  void SendPanChange(TMIDIChannel Channel, TMIDIDataByte Value) override;
  void SendExpressionChange(TMIDIChannel Channel, TMIDIDataByte Value) override;
  void SendModulationWheelChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) override;
  void SendBreathControlChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) override;
  void SendFootControllerChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) override;
  void SendPortamentoTimeChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) override;
  void SendDataEntryHR(TMIDIChannel Channel, TMIDIDataWord Value) override;
  void SendChannelVolumeChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) override;
  void SendBalanceChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) override;
  void SendPanChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) override;
  void SendExpressionChangeHR(TMIDIChannel Channel, TMIDIDataWord Value) override;
  void SwitchSustain(TMIDIChannel Channel, bool Value) override;
  void SwitchPortamento(TMIDIChannel Channel, bool Value) override;
  void SwitchSostenuto(TMIDIChannel Channel, bool Value) override;
  void SwitchSoftPedal(TMIDIChannel Channel, bool Value) override;
  void SwitchLegato(TMIDIChannel Channel, bool Value) override;
  void SwitchHold2(TMIDIChannel Channel, bool Value) override;
  void SwitchAllSoundOff(TMIDIChannel Channel) override;
  void ResetAllControllers(TMIDIChannel Channel) override;
  void SwitchLocalControl(TMIDIChannel Channel, bool Value) override;
  void SwitchAllNotesOff(TMIDIChannel Channel) override;
  void SwitchOmniModeOff(TMIDIChannel Channel) override;
  void SwitchOmniModeOn(TMIDIChannel Channel) override;
  void SwitchMonoModeOn(TMIDIChannel Channel, int ChannelCount) override;
  void SwitchPolyModeOn(TMIDIChannel Channel) override;
  void SendSingleNoteTuningChange(TMIDIDataByte TargetDeviceID, TMIDIDataByte TuningProgramNum,
                                  std::span<const TSingleNoteTuningData> TuningData) override;
  bool NoteIsOn(TMIDIChannel Channel, TMIDIDataByte Key) override;
  void SwitchActiveNotesOff(TMIDIChannel Channel) override;
  void SwitchActiveNotesOff() override;

protected:
  // Slot 1: puts Count bytes (1 or more) on the wire, the status byte first.
  virtual void TransmitMessage(const uint8_t* Data, size_t Count) = 0;
  // Slot 2 is GetName, still abstract here.

  virtual void LockOperation() {}
  virtual void UnlockOperation() {}

  // The destruction step: SwitchActiveNotesOff for channels 1
  // to 16. The device class calls it first in its destructor, while the
  // device is still open. A failing channel is reported on stderr and the
  // next channel is still tried; nothing is thrown.
  void ReleaseActiveNotes() noexcept;

  class TOperation {
  public:
    explicit TOperation(TKvMIDIOut& out) : fOut(out) { fOut.LockOperation(); }
    ~TOperation() { fOut.UnlockOperation(); }
    TOperation(const TOperation&) = delete;
    TOperation& operator=(const TOperation&) = delete;

  private:
    TKvMIDIOut& fOut;
  };

private:
  // Kind + (Channel - 1); Data1 and Data2 must be 0..127 (else refused).
  void SendVoiceMessage(uint8_t Kind, TMIDIChannel Channel, long Data1, long Data2);
  void SendModeMessage(TMIDIChannel Channel, uint8_t ControllerNum, long Value);
  TMIDINotes* NotesOf(TMIDIChannel Channel);

  TMIDIStatusByte FMIDIStatus = 0;
  bool FRunningStatusEnabled = false;
  std::array<TMIDINotes, 17> FActiveNotes{};  // index 1 to 16; 0 unused
};

}  // namespace cantiva
