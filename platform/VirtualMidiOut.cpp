/*
 * Simulates MIDI output devices in memory for tests. Each Open returns a TPort whose calls go back
 * to the owner. The owner applies scripted errors and records each open, message, volume access
 * and close as an event, with its time, calling thread and TLiveSend::Active() state. It can also
 * sleep after each send to imitate a slow driver. Short messages are cut to the bytes a device
 * would read, with running status tracked per port. The query methods filter and count the event
 * log under the same mutex.
 */
#include "platform/VirtualMidiOut.h"

#include "platform/LiveSend.h"

namespace cantiva {

namespace {

// Length of a short message by its status byte.
size_t MessageLength(uint8_t status) {
  // Examples: 0x90 (note on) and 0xE0 (pitch bend) give 3, 0xC0 and 0xD0 give 2, 0xF2 gives 3,
  // 0xF1 and 0xF3 give 2. A data byte, 0xF0, 0xF7 and the real-time bytes from 0xF8 give 1.
  if (status < 0x80) return 1;
  if (status < 0xC0 || (status >= 0xE0 && status < 0xF0)) return 3;
  if (status < 0xE0) return 2;
  if (status == 0xF1 || status == 0xF3) return 2;
  if (status == 0xF2) return 3;
  return 1;
}

}  // namespace

class TVirtualMidiOut::TPort final : public IMidiOutPort {
public:
  // fRunning starts at 0, so a message that begins with a data byte before any status is recorded
  // as that one byte alone.
  TPort(TVirtualMidiOut& owner, int device) : fOwner(owner), fDevice(device) {}
  ~TPort() override { fOwner.PortClosed(fDevice); }
  int ShortMsg(uint32_t packed) override { return fOwner.PortShort(fDevice, packed, fRunning); }
  int LongMsg(const uint8_t* data, size_t count) override {
    return fOwner.PortLong(fDevice, data, count);
  }
  int GetVolume(uint32_t& volume) override { return fOwner.PortGetVolume(fDevice, volume); }
  int SetVolume(uint32_t volume) override { return fOwner.PortSetVolume(fDevice, volume); }
  bool Loading() override { return fOwner.PortLoading(fDevice); }

private:
  TVirtualMidiOut& fOwner;
  const int fDevice;
  uint8_t fRunning = 0;  // running status as the device sees it
};

TVirtualMidiOut::TVirtualMidiOut(std::vector<TVirtualMidiDevice> devices) {
  for (auto& d : devices) fDevices.push_back({std::move(d)});
  // Only this code has a text from the start; other codes get theirs through SetErrorText,
  // FailOpen or FailSend.
  fErrorTexts[kBadDeviceId] = QStringLiteral("The specified device identifier is out of range.");
}

TVirtualMidiOut::TVirtualMidiOut(const QStringList& names)
    : TVirtualMidiOut([&] {
        std::vector<TVirtualMidiDevice> v;
        for (const auto& n : names) v.push_back({n});
        return v;
      }()) {}

TVirtualMidiOut::~TVirtualMidiOut() = default;

int TVirtualMidiOut::NumDevs() {
  std::lock_guard lock(fMutex);
  return int(fDevices.size());
}

int TVirtualMidiOut::GetDevCaps(int id, TMidiOutCaps& caps) {
  std::lock_guard lock(fMutex);
  if (id < 0 || id >= int(fDevices.size())) return kBadDeviceId;
  const auto& d = fDevices[size_t(id)].Spec;
  if (d.CapsError != 0) return d.CapsError;
  caps.ProductName = d.Name;
  caps.SupportsVolume = d.SupportsVolume;
  return 0;
}

// A scripted failure returns before anything is counted or recorded. Record locks fMutex itself,
// so it is called only after the scope above has released the non-recursive mutex.
int TVirtualMidiOut::Open(int id, std::unique_ptr<IMidiOutPort>& port) {
  {
    std::lock_guard lock(fMutex);
    if (id < 0 || id >= int(fDevices.size())) return kBadDeviceId;
    if (int e = fDevices[size_t(id)].OpenError) return e;
    ++fDevices[size_t(id)].Opens;
  }
  port = std::make_unique<TPort>(*this, id);
  Record(TVirtualMidiEvent::Open, id, {}, 0);
  return 0;
}

QString TVirtualMidiOut::ErrorText(int code) {
  std::lock_guard lock(fMutex);
  auto it = fErrorTexts.find(code);
  return it == fErrorTexts.end() ? QString() : it->second;
}

void TVirtualMidiOut::AddDevice(TVirtualMidiDevice device) {
  std::lock_guard lock(fMutex);
  fDevices.push_back({std::move(device)});
}

void TVirtualMidiOut::SetErrorText(int code, const QString& text) {
  std::lock_guard lock(fMutex);
  fErrorTexts[code] = text;
}

void TVirtualMidiOut::FailOpen(int device, int code, const QString& text) {
  std::lock_guard lock(fMutex);
  fDevices.at(size_t(device)).OpenError = code;
  // Error texts are shared by code across all devices, so the same code scripted on two devices
  // keeps the last text given.
  fErrorTexts[code] = text;
}

void TVirtualMidiOut::FailSend(int device, int code, const QString& text) {
  std::lock_guard lock(fMutex);
  fDevices.at(size_t(device)).SendError = code;
  fErrorTexts[code] = text;
}

void TVirtualMidiOut::ClearFailures() {
  std::lock_guard lock(fMutex);
  // Error texts and Loading flags are left as they are.
  for (auto& d : fDevices) d.OpenError = d.SendError = 0;
}

void TVirtualMidiOut::SetLoading(int device, bool loading) {
  std::lock_guard lock(fMutex);
  fDevices.at(size_t(device)).Loading = loading;
}

bool TVirtualMidiOut::PortLoading(int device) const {
  std::lock_guard lock(fMutex);
  return fDevices.at(size_t(device)).Loading;
}

void TVirtualMidiOut::SetSendDelay(std::chrono::microseconds delay) {
  std::lock_guard lock(fMutex);
  fSendDelay = delay;
}

// The delay is read under the lock but slept outside it, so other threads can use the backend
// during the sleep.
void TVirtualMidiOut::Delay() const {
  std::chrono::microseconds d;
  {
    std::lock_guard lock(fMutex);
    d = fSendDelay;
  }
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

// The event is built and timed before the lock is taken, so with several sending threads fEvents
// may be slightly out of Time order.
int TVirtualMidiOut::Record(TVirtualMidiEvent::TKind kind, int device, std::vector<uint8_t> bytes,
                            uint32_t value) {
  TVirtualMidiEvent e;
  e.Kind = kind;
  e.Device = device;
  e.Bytes = std::move(bytes);
  e.Value = value;
  e.Time = std::chrono::steady_clock::now();
  e.Thread = std::this_thread::get_id();
  e.Live = TLiveSend::Active();
  std::lock_guard lock(fMutex);
  fEvents.push_back(std::move(e));
  return 0;
}

// The first byte sits in the low 8 bits of packed. For 0x00403C90: status 0x90, 3 bytes 90 3C 40,
// running status becomes 0x90. Then 0x0000403E starts with a data byte, so 0x90 gives 3 - 1 = 2
// bytes: 3E 40. System common bytes 0xF0 to 0xF7 clear running status; real-time bytes leave it. A
// scripted send error returns before recording and leaves running status unchanged.
int TVirtualMidiOut::PortShort(int device, uint32_t packed, uint8_t& runningStatus) {
  {
    std::lock_guard lock(fMutex);
    if (int e = fDevices.at(size_t(device)).SendError) return e;
  }
  const uint8_t first = uint8_t(packed);
  size_t length;
  if (first < 0x80) {
    length = runningStatus ? MessageLength(runningStatus) - 1 : 1;
  } else {
    length = MessageLength(first);
    if (first < 0xF0)
      runningStatus = first;
    else if (first <= 0xF7)
      runningStatus = 0;
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < length; ++i) bytes.push_back(uint8_t(packed >> (8 * i)));
  Record(TVirtualMidiEvent::Short, device, std::move(bytes), packed);
  Delay();
  return 0;
}

// Copies all count bytes as given and does not touch the port's running status.
int TVirtualMidiOut::PortLong(int device, const uint8_t* data, size_t count) {
  {
    std::lock_guard lock(fMutex);
    if (int e = fDevices.at(size_t(device)).SendError) return e;
  }
  Record(TVirtualMidiEvent::Long, device, std::vector<uint8_t>(data, data + count), 0);
  Delay();
  return 0;
}

// Ignores SendError: a read always succeeds and is recorded with the value read.
int TVirtualMidiOut::PortGetVolume(int device, uint32_t& volume) {
  uint32_t v;
  {
    std::lock_guard lock(fMutex);
    v = fDevices.at(size_t(device)).Volume;
  }
  Record(TVirtualMidiEvent::GetVolume, device, {}, v);
  volume = v;
  return 0;
}

// A failed write leaves Volume unchanged and records nothing.
int TVirtualMidiOut::PortSetVolume(int device, uint32_t volume) {
  {
    std::lock_guard lock(fMutex);
    auto& d = fDevices.at(size_t(device));
    if (d.SendError) return d.SendError;
    d.Volume = volume;
  }
  Record(TVirtualMidiEvent::SetVolume, device, {}, volume);
  return 0;
}

// Called from the port's destructor, so each destroyed port counts one close.
void TVirtualMidiOut::PortClosed(int device) {
  {
    std::lock_guard lock(fMutex);
    ++fDevices.at(size_t(device)).Closes;
  }
  Record(TVirtualMidiEvent::Close, device, {}, 0);
}

std::vector<TVirtualMidiEvent> TVirtualMidiOut::Events() const {
  std::lock_guard lock(fMutex);
  return fEvents;
}

std::vector<TVirtualMidiEvent> TVirtualMidiOut::Messages(int device) const {
  std::lock_guard lock(fMutex);
  std::vector<TVirtualMidiEvent> out;
  for (const auto& e : fEvents)
    if (e.Device == device && (e.Kind == TVirtualMidiEvent::Short || e.Kind == TVirtualMidiEvent::Long))
      out.push_back(e);
  return out;
}

// Messages returns a copy, so moving bytes out of it leaves the log untouched.
std::vector<std::vector<uint8_t>> TVirtualMidiOut::MessageBytes(int device) const {
  std::vector<std::vector<uint8_t>> out;
  for (auto& e : Messages(device)) out.push_back(std::move(e.Bytes));
  return out;
}

// Each CountOf takes the lock separately, so a send between them can make this total differ from
// Messages(device).size().
size_t TVirtualMidiOut::MessageCount(int device) const {
  return size_t(CountOf(TVirtualMidiEvent::Short, device) + CountOf(TVirtualMidiEvent::Long, device));
}

int TVirtualMidiOut::CountOf(TVirtualMidiEvent::TKind kind, int device) const {
  std::lock_guard lock(fMutex);
  int n = 0;
  for (const auto& e : fEvents)
    if (e.Kind == kind && e.Device == device) ++n;
  return n;
}

int TVirtualMidiOut::Opens(int device) const {
  std::lock_guard lock(fMutex);
  return fDevices.at(size_t(device)).Opens;
}
int TVirtualMidiOut::Closes(int device) const {
  std::lock_guard lock(fMutex);
  return fDevices.at(size_t(device)).Closes;
}
// Volume counts come from the event log, so ClearEvents resets them, while Opens and Closes keep
// their own counters.
int TVirtualMidiOut::VolumeReads(int device) const {
  return CountOf(TVirtualMidiEvent::GetVolume, device);
}
int TVirtualMidiOut::VolumeWrites(int device) const {
  return CountOf(TVirtualMidiEvent::SetVolume, device);
}

uint32_t TVirtualMidiOut::DeviceVolume(int device) const {
  std::lock_guard lock(fMutex);
  return fDevices.at(size_t(device)).Volume;
}

void TVirtualMidiOut::ClearEvents() {
  std::lock_guard lock(fMutex);
  fEvents.clear();
}

// Reserves n beyond the current size, so the next n Records append without reallocating the log.
void TVirtualMidiOut::Reserve(size_t n) {
  std::lock_guard lock(fMutex);
  fEvents.reserve(fEvents.size() + n);
}

}  // namespace cantiva
