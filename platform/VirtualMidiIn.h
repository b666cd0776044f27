#pragma once
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MidiInBackend.h"
#include "platform/MidiInParser.h"

namespace cantiva {

// A MIDI input backend that exists only in memory, for tests and the timing
// benchmark: named devices whose bytes a test injects and the backend's own
// thread delivers, as a device driver's thread would; calls counted and
// failures on demand. Thread safe. Ports must not outlive the backend.
class TVirtualMidiIn final : public IMidiInBackend {
public:
  static constexpr int kBadDeviceId = 2;
  enum class TCall { Open, Start, Stop, Reset };

  explicit TVirtualMidiIn(const QStringList& names);
  ~TVirtualMidiIn() override;

  int NumDevs() override;
  int GetDevCaps(int id, TMidiInCaps& caps) override;
  int Open(int id, IMidiInSink& sink, int instance, std::unique_ptr<IMidiInPort>& port) override;
  QString ErrorText(int code) override;

  // Scripting: the call fails with code, whose ErrorText is the text set
  // for it ("" when none), until ClearFailures.
  void SetErrorText(int code, const QString& text);
  void Fail(int device, TCall call, int code);
  void FailCaps(int device, int code);
  void ClearFailures();

  // Bytes as the device sends them (running status, real-time bytes, System
  // Exclusive), delivered in order on the backend's thread to the device's
  // port while it is open and started; dropped otherwise.
  void Inject(int device, std::vector<uint8_t> bytes);
  // Returns once everything injected so far is delivered or dropped.
  void Flush();
  std::thread::id DeliveryThread() const { return fThread.get_id(); }

  // Records: calls made on the device (open, start, stop, reset, close).
  int Calls(int device) const;
  bool IsOpen(int device) const;
  bool IsStarted(int device) const;

private:
  class TPort;
  struct TState {
    QString Name;
    int CapsError = 0;
    std::map<TCall, int> Failures;
    TPort* Port = nullptr;
    bool Started = false;
    int Calls = 0;
    TMidiInParser Parser;  // used under fDeliver
  };
  int Call(int device, TCall call);  // counts it; its scripted result
  void PortStarted(int device, bool on);
  void PortClosed(int device);
  void Run();

  mutable std::mutex fMutex;
  std::mutex fDeliver;  // held while bytes reach a sink
  std::condition_variable fWake, fIdle;
  std::vector<TState> fDevices;
  std::map<int, QString> fErrorTexts;
  std::deque<std::pair<int, std::vector<uint8_t>>> fQueue;
  bool fBusy = false, fQuit = false;
  std::thread fThread;
};

}  // namespace cantiva
