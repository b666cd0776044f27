#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MidiOutBackend.h"

namespace cantiva {

struct TVirtualMidiDevice {
  QString Name;
  bool SupportsVolume = false;
  int CapsError = 0;  // non-zero: GetDevCaps fails with this code
};

// One thing that happened on a virtual device, in arrival order.
struct TVirtualMidiEvent {
  enum TKind { Open, Close, Short, Long, GetVolume, SetVolume };
  TKind Kind = Short;
  int Device = -1;
  // Short: the message's bytes by MIDI length (C0 05 for a program change,
  // data bytes only after running status); Long: every byte.
  std::vector<uint8_t> Bytes;
  uint32_t Value = 0;  // Short: the packed message; SetVolume: the volume
  std::chrono::steady_clock::time_point Time;
  std::thread::id Thread;
  bool Live = false;  // sent in a TLiveSend scope
};

// A MIDI output backend that exists only in memory, for tests and the timing
// benchmark: named devices, every call recorded with its time and thread,
// opens and closes counted, and failures on demand. Thread safe. Ports must
// not outlive the backend.
class TVirtualMidiOut final : public IMidiOutBackend {
public:
  static constexpr int kBadDeviceId = 2;  // MMSYSERR_BADDEVICEID

  explicit TVirtualMidiOut(std::vector<TVirtualMidiDevice> devices);
  explicit TVirtualMidiOut(const QStringList& names);
  ~TVirtualMidiOut() override;

  int NumDevs() override;
  int GetDevCaps(int id, TMidiOutCaps& caps) override;
  int Open(int id, std::unique_ptr<IMidiOutPort>& port) override;
  QString ErrorText(int code) override;

  // Scripting.
  void AddDevice(TVirtualMidiDevice device);
  void SetErrorText(int code, const QString& text);
  // Every open (or send) on the device fails with code, whose ErrorText is
  // text, until ClearFailures.
  void FailOpen(int device, int code, const QString& text);
  void FailSend(int device, int code, const QString& text);
  void ClearFailures();
  // The device says it still prepares to sound (IMidiOutPort::Loading); it
  // takes messages all the same.
  void SetLoading(int device, bool loading);
  // Each message call sleeps this long after recording (0 by default), to
  // widen the windows in which unserialized senders would interleave.
  void SetSendDelay(std::chrono::microseconds delay);

  // Records.
  std::vector<TVirtualMidiEvent> Events() const;
  std::vector<TVirtualMidiEvent> Messages(int device) const;   // Short and Long
  std::vector<std::vector<uint8_t>> MessageBytes(int device) const;
  size_t MessageCount(int device) const;
  int Opens(int device) const;
  int Closes(int device) const;
  int OpenPorts(int device) const { return Opens(device) - Closes(device); }
  int VolumeReads(int device) const;
  int VolumeWrites(int device) const;
  uint32_t DeviceVolume(int device) const;
  void ClearEvents();  // keeps the open and close counts
  // Reserves room for n more events, so recording allocates nothing (bench).
  void Reserve(size_t n);

private:
  class TPort;
  struct TState {
    TVirtualMidiDevice Spec;
    uint32_t Volume = 0xFFFFFFFFu;
    int OpenError = 0;
    int SendError = 0;
    bool Loading = false;
    int Opens = 0, Closes = 0;  // not cleared by ClearEvents
  };

  int Record(TVirtualMidiEvent::TKind kind, int device, std::vector<uint8_t> bytes,
             uint32_t value);
  int PortShort(int device, uint32_t packed, uint8_t& runningStatus);
  int PortLong(int device, const uint8_t* data, size_t count);
  int PortGetVolume(int device, uint32_t& volume);
  int PortSetVolume(int device, uint32_t volume);
  void PortClosed(int device);
  bool PortLoading(int device) const;
  void Delay() const;
  int CountOf(TVirtualMidiEvent::TKind kind, int device) const;

  mutable std::mutex fMutex;
  std::vector<TState> fDevices;
  std::map<int, QString> fErrorTexts;
  std::vector<TVirtualMidiEvent> fEvents;
  std::chrono::microseconds fSendDelay{0};
};

}  // namespace cantiva
