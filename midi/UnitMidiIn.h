#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "midi/UnitMIDI.h"
#include "platform/MidiInBackend.h"

// The MIDI input devices of the installed backend and the program's one
// input object, TMidiIn, reached through MidiInput.
namespace cantiva {

using TOnMidiInData =
    std::function<void(int32_t aDeviceIndex, uint8_t aStatus, uint8_t aData1, uint8_t aData2)>;
using TOnSysExData = std::function<void(int32_t aDeviceIndex, const QByteArray& aStream)>;

// The device list, one entry per input device in device-id order, each with
// the open port of that device or none.
class TKvWinMidiIn : public TKvMidiIn {
public:
  TKvWinMidiIn() = default;
  ~TKvWinMidiIn() override = default;
  TKvWinMidiIn(const TKvWinMidiIn&) = delete;
  TKvWinMidiIn& operator=(const TKvWinMidiIn&) = delete;

  // Each does nothing when the device already is open, or closed. An index
  // outside the list raises "TMidiIn: Device index out of bounds! (5)".
  virtual void Open(int aDeviceIndex) = 0;
  virtual void Close(int aDeviceIndex) = 0;
  // Close for every index, in ascending order.
  void CloseAll();

  QStringList Devices() const;
  // The open port of the device, or null.
  IMidiInPort* DeviceHandle(int aDeviceIndex) const;
  // Keeps the result; a non-zero one raises EKvError with the backend's
  // text, or "Unknown MIDI-In error No. %d" when the backend has none.
  void CheckInputResult(int aResult);
  uint32_t MidiResult() const { return fMidiResult; }

protected:
  virtual const char* ClassName() const = 0;
  struct TDevice {
    QString Name;
    std::unique_ptr<IMidiInPort> Handle;
  };
  std::vector<TDevice> fDevices;
  uint32_t fMidiResult = 0;
};

// The System Exclusive bytes a device has sent, collected until a piece ends.
struct TSysExData {
  QByteArray SysExStream;
};

// Open and Close run on the UI thread; OnMidiData and OnSysExData are called
// on the backend's thread. After Close (or CloseAll) returns, no handler
// call for that device runs. An error a handler raises is written to stderr
// (once per opening of the device) and goes no further.
class TMidiIn final : public TKvWinMidiIn, private IMidiInSink {
public:
  // Reads the device list from the installed backend.
  TMidiIn();
  ~TMidiIn() override;  // closes every open device

  void Open(int aDeviceIndex) override;
  void Close(int aDeviceIndex) override;

  void SetOnMidiData(TOnMidiInData handler);
  void SetOnSysExData(TOnSysExData handler);

protected:
  const char* ClassName() const override { return "TMidiIn"; }

private:
  void ShortData(int instance, uint32_t packed) override;  // MIDI data
  void LongData(int instance, const uint8_t* data, size_t count) override;
  void HandleSysExBuffer(int aDeviceIndex, const uint8_t* data, size_t count);
  void Report(int aDeviceIndex, const char* what);

  std::mutex fHandlerLock;  // guards the handlers and the reported flags
  TOnMidiInData fOnMidiData;
  TOnSysExData fOnSysExData;
  std::vector<std::unique_ptr<TSysExData>> fSysExData;
  std::vector<bool> fReported;
};

// The backend behind the input object, installed once by the program (tests
// install TVirtualMidiIn) before the object is first made.
void SetMidiInBackend(IMidiInBackend* Backend);
IMidiInBackend* MidiInBackend();

// The single input object, made on the first call. A device whose
// capabilities cannot be read makes it raise; the next call tries again.
TMidiIn& MidiInput();
// Whether the input object has been made.
bool MidiInputExists();

// Closes and frees the input object (the unit's finalization); tests call
// it to start over with another backend.
void FinalizeUnitMidiIn();

}  // namespace cantiva
