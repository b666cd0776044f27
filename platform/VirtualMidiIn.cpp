/*
 * Simulates MIDI input devices in memory. Inject queues bytes for a device; a worker thread
 * started by the constructor pops one batch at a time and feeds it through the device's parser to
 * the sink of its open, started port. fMutex guards device state and the queue. fDeliver is held
 * across each delivery and also by Open and by port close, so a port is never replaced or closed
 * while it is being fed. Both locks are always taken in the order fDeliver, then fMutex. Ports
 * report start, stop, reset and close back through Call, PortStarted and PortClosed, which count
 * each call and return scripted failures.
 */
#include "platform/VirtualMidiIn.h"

namespace cantiva {

class TVirtualMidiIn::TPort final : public IMidiInPort {
public:
  TPort(TVirtualMidiIn& owner, int device, IMidiInSink& sink, int instance)
      : fOwner(owner), fDevice(device), fSink(sink), fInstance(instance) {}
  ~TPort() override { fOwner.PortClosed(fDevice); }
  // Each call is counted and may return a scripted failure; only a result of 0 changes the started
  // flag, and Reset leaves the port stopped.
  int Start() override {
    const int r = fOwner.Call(fDevice, TCall::Start);
    if (r == 0) fOwner.PortStarted(fDevice, true);
    return r;
  }
  int Stop() override {
    const int r = fOwner.Call(fDevice, TCall::Stop);
    if (r == 0) fOwner.PortStarted(fDevice, false);
    return r;
  }
  int Reset() override {
    const int r = fOwner.Call(fDevice, TCall::Reset);
    if (r == 0) fOwner.PortStarted(fDevice, false);
    return r;
  }
  IMidiInSink& Sink() const { return fSink; }
  int Instance() const { return fInstance; }

private:
  TVirtualMidiIn& fOwner;
  const int fDevice;
  IMidiInSink& fSink;
  const int fInstance;
};

// fDevices is filled before the thread starts, so Run never sees a partly built device list.
TVirtualMidiIn::TVirtualMidiIn(const QStringList& names) : fDevices(size_t(names.size())) {
  for (int i = 0; i < names.size(); ++i) fDevices[size_t(i)].Name = names[i];
  fThread = std::thread([this] { Run(); });
}

// Run checks fQuit before the queue, so bytes still queued at destruction are dropped, not
// delivered.
TVirtualMidiIn::~TVirtualMidiIn() {
  {
    std::lock_guard lock(fMutex);
    fQuit = true;
  }
  fWake.notify_all();
  fThread.join();
}

int TVirtualMidiIn::NumDevs() {
  std::lock_guard lock(fMutex);
  return int(fDevices.size());
}

int TVirtualMidiIn::GetDevCaps(int id, TMidiInCaps& caps) {
  std::lock_guard lock(fMutex);
  if (id < 0 || id >= int(fDevices.size())) return kBadDeviceId;
  if (fDevices[size_t(id)].CapsError) return fDevices[size_t(id)].CapsError;
  caps.ProductName = fDevices[size_t(id)].Name;
  return 0;
}

// fDeliver keeps a running delivery from seeing the port change. A call with a valid id is counted
// even when it fails. A new port starts stopped, and the parser is reset so no partial message
// from an earlier session carries over.
int TVirtualMidiIn::Open(int id, IMidiInSink& sink, int instance, std::unique_ptr<IMidiInPort>& port) {
  std::lock_guard deliver(fDeliver);
  std::lock_guard lock(fMutex);
  if (id < 0 || id >= int(fDevices.size())) return kBadDeviceId;
  TState& s = fDevices[size_t(id)];
  ++s.Calls;
  if (auto f = s.Failures.find(TCall::Open); f != s.Failures.end()) return f->second;
  auto p = std::make_unique<TPort>(*this, id, sink, instance);
  s.Port = p.get();
  s.Started = false;
  s.Parser.Reset();
  port = std::move(p);
  return 0;
}

QString TVirtualMidiIn::ErrorText(int code) {
  std::lock_guard lock(fMutex);
  auto it = fErrorTexts.find(code);
  return it == fErrorTexts.end() ? QString() : it->second;
}

void TVirtualMidiIn::SetErrorText(int code, const QString& text) {
  std::lock_guard lock(fMutex);
  fErrorTexts[code] = text;
}

// Uses at(), so an out-of-range device throws std::out_of_range rather than being ignored.
void TVirtualMidiIn::Fail(int device, TCall call, int code) {
  std::lock_guard lock(fMutex);
  fDevices.at(size_t(device)).Failures[call] = code;
}

void TVirtualMidiIn::FailCaps(int device, int code) {
  std::lock_guard lock(fMutex);
  fDevices.at(size_t(device)).CapsError = code;
}

void TVirtualMidiIn::ClearFailures() {
  std::lock_guard lock(fMutex);
  for (TState& s : fDevices) {
    s.Failures.clear();
    s.CapsError = 0;
  }
}

void TVirtualMidiIn::Inject(int device, std::vector<uint8_t> bytes) {
  {
    std::lock_guard lock(fMutex);
    fQueue.emplace_back(device, std::move(bytes));
  }
  fWake.notify_all();
}

void TVirtualMidiIn::Flush() {
  std::unique_lock lock(fMutex);
  // fBusy covers the moment after Run has popped the last batch but not yet delivered it, when the
  // queue already looks empty.
  fIdle.wait(lock, [this] { return fQueue.empty() && !fBusy; });
}

int TVirtualMidiIn::Calls(int device) const {
  std::lock_guard lock(fMutex);
  return fDevices.at(size_t(device)).Calls;
}

bool TVirtualMidiIn::IsOpen(int device) const {
  std::lock_guard lock(fMutex);
  return fDevices.at(size_t(device)).Port != nullptr;
}

bool TVirtualMidiIn::IsStarted(int device) const {
  std::lock_guard lock(fMutex);
  return fDevices.at(size_t(device)).Started;
}

int TVirtualMidiIn::Call(int device, TCall call) {
  std::lock_guard lock(fMutex);
  TState& s = fDevices.at(size_t(device));
  ++s.Calls;
  auto f = s.Failures.find(call);
  return f == s.Failures.end() ? 0 : f->second;
}

void TVirtualMidiIn::PortStarted(int device, bool on) {
  std::lock_guard lock(fMutex);
  fDevices.at(size_t(device)).Started = on;
}

void TVirtualMidiIn::PortClosed(int device) {
  // Waits for a delivery in progress, so none follows the close.
  std::lock_guard deliver(fDeliver);
  std::lock_guard lock(fMutex);
  TState& s = fDevices.at(size_t(device));
  ++s.Calls;
  s.Port = nullptr;
  s.Started = false;
}

// fMutex is released before fDeliver is taken, which keeps the lock order used by Open and
// PortClosed. The device is then looked up again under fMutex because it may have been closed or
// stopped in between. Batches for out-of-range or unstarted devices skip the parser entirely.
void TVirtualMidiIn::Run() {
  std::unique_lock lock(fMutex);
  for (;;) {
    fWake.wait(lock, [this] { return fQuit || !fQueue.empty(); });
    if (fQuit) return;
    auto [device, bytes] = std::move(fQueue.front());
    fQueue.pop_front();
    fBusy = true;
    lock.unlock();
    {
      std::lock_guard deliver(fDeliver);
      TPort* port = nullptr;
      TState* s = nullptr;
      {
        std::lock_guard state(fMutex);
        if (device >= 0 && device < int(fDevices.size())) {
          s = &fDevices[size_t(device)];
          if (s->Started) port = s->Port;
        }
      }
      // Open and close wait on fDeliver, so the port stays while it is fed.
      if (port) s->Parser.Feed(bytes.data(), bytes.size(), port->Sink(), port->Instance());
    }
    lock.lock();
    fBusy = false;
    // fIdle is signalled only when nothing is left, which is the condition Flush waits for.
    if (fQueue.empty()) fIdle.notify_all();
  }
}

}  // namespace cantiva
