#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "midi/UnitMIDI.h"
#include "platform/MidiOutBackend.h"

// The encoder on a MIDI output device of the installed backend,
// one shared instance per device, handed out by AcquireMidiOutput.
namespace cantiva {

enum class TStereoChannel { scLeft, scRight };

inline constexpr uint32_t MIDI_MAPPER = 0xFFFFFFFFu;

class IKvWinMidiOut : public virtual IKvMIDIOut {
public:
  virtual uint16_t GetChannelVolume(TStereoChannel Channel) = 0;
  virtual void SetChannelVolume(TStereoChannel Channel, uint16_t Value) = 0;
  virtual uint16_t GetVolume() = 0;
  virtual void SetVolume(uint16_t Value) = 0;
};

// Every operation (its messages and its note-set update), AcquireMidiOutput
// and the last release run under the one registry lock, so sends from the
// timer, UI and MIDI-input threads never interleave and no thread sends
// through a device that is being closed. The lock nests within one thread.
class TKvWinMidiOut final : public TKvMIDIOut, public IKvWinMidiOut {
public:
  // Opens the device (the mapper opens device 0, the default output);
  // raises EKvMIDIError with the backend's text when that fails. Use
  // AcquireMidiOutput rather than this, so the device is shared.
  explicit TKvWinMidiOut(uint32_t DeviceID);
  // Note offs for the notes this output started, then the close, then the
  // device list entry is cleared.
  ~TKvWinMidiOut() override;

  uint32_t DeviceID() const { return FDeviceID; }
  // The device still prepares to sound (IMidiOutPort::Loading).
  bool Loading() const { return FHandle->Loading(); }
  // Once it is no longer Loading: 0, or the code of why it cannot sound
  // (IMidiOutPort::LoadResult; its text from OutputErrorText).
  int LoadResult() const { return FHandle->LoadResult(); }
  QString GetName() override;
  uint16_t GetChannelVolume(TStereoChannel Channel) override;
  void SetChannelVolume(TStereoChannel Channel, uint16_t Value) override;
  uint16_t GetVolume() override;
  void SetVolume(uint16_t Value) override;

protected:
  // 1 to 3 bytes: one short message, first byte lowest; 4 or more: a long
  // message that returns once sent; 0 bytes: nothing.
  void TransmitMessage(const uint8_t* Data, size_t Count) override;
  void LockOperation() override;
  void UnlockOperation() override;

private:
  void ApplyVolume(uint16_t Left, uint16_t Right);

  std::unique_ptr<IMidiOutPort> FHandle;
  uint32_t FDeviceID = MIDI_MAPPER;
  TMidiOutCaps FDeviceCaps;
  uint32_t FVolume = 0xFFFFFFFFu;
};

// The backend behind every output, installed once by the program (tests
// install TVirtualMidiOut). Installing also drops the device list, so the
// next OutputDeviceNames builds it from the new backend. Not while outputs
// are alive.
void SetMidiOutBackend(IMidiOutBackend* Backend);
IMidiOutBackend* MidiOutBackend();

// The product names of the devices whose capabilities the backend reports,
// in device-id order; built on first use and kept (devices added later are
// not listed). No two entries are alike (UniqueDeviceNames).
QStringList OutputDeviceNames();
// The names as the device list shows them: cut to 32 characters, except
// names the cut would make alike, which stay whole; names alike in full get
// " (2)", " (3)"... from their second occurrence on.
QStringList UniqueDeviceNames(const QStringList& productNames);

// The shared output for a device: the live instance, or a newly opened one.
// An id at or beyond the device list raises std::out_of_range and opens
// nothing; a device that fails to open raises EKvMIDIError and changes no
// entry. A release of the device's last reference in progress on another
// thread is awaited, so a device is never open twice.
std::shared_ptr<IKvWinMidiOut> AcquireMidiOutput(uint32_t DeviceID);

// The backend's text for a non-zero result, or "Unknown MIDI-Out error No. %d".
QString OutputErrorText(int Result);
// Nothing for 0; otherwise raises EKvMIDIError with OutputErrorText.
void CheckOutputResult(int Result);

// Frees the device list and forgets the mapper id (the unit's finalization).
// Tests call it to start from a fresh list.
void FinalizeUnitMidiOut();
inline void ResetMidiOutRegistry() { FinalizeUnitMidiOut(); }

}  // namespace cantiva
