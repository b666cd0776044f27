/*
 * Keeps the program's one MIDI input object and the installed backend in a process-wide unit
 * guarded by one mutex. TMidiIn lists the backend's devices when it is built, opens and closes
 * ports by device index, and receives ShortData and LongData calls from the backend's threads.
 * Those calls run under fHandlerLock, the lock the handler setters also take, and pass unpacked
 * bytes or the SysEx piece on to the handlers. A handler's exception is printed once per device
 * until the device is reopened. CheckInputResult turns backend result codes into EKvError and
 * records the last one.
 */
#include "midi/UnitMidiIn.h"

#include <cstdio>

namespace cantiva {

namespace {

struct TInputUnit {
  std::mutex Mutex;
  IMidiInBackend* Backend = nullptr;
  std::unique_ptr<TMidiIn> Input;
};

TInputUnit& Unit() {
  // Never deleted, so the unit stays usable while static objects are destroyed.
  static TInputUnit* unit = new TInputUnit;  // outlives every window
  return *unit;
}

IMidiInBackend& Backend() {
  IMidiInBackend* b = MidiInBackend();
  // Open needs a backend and raises without one, whereas the constructor just lists no devices.
  if (!b) throw EKvError(QStringLiteral("No MIDI input backend is installed"));
  return *b;
}

}  // namespace

// --- TKvWinMidiIn ------------------------------------------------------------

void TKvWinMidiIn::CloseAll() {
  // A throwing Close ends the loop, so later devices stay open.
  for (int i = 0; i < int(fDevices.size()); ++i) Close(i);
}

QStringList TKvWinMidiIn::Devices() const {
  QStringList names;
  for (const TDevice& d : fDevices) names << d.Name;
  return names;
}

// A null handle means the device is closed; an index out of range raises, so Open and Close refuse
// bad indices too.
IMidiInPort* TKvWinMidiIn::DeviceHandle(int aDeviceIndex) const {
  if (aDeviceIndex < 0 || aDeviceIndex >= int(fDevices.size()))
    throw EKvError(QString::asprintf("%s: Device index out of bounds! (%d)", ClassName(), aDeviceIndex));
  return fDevices[size_t(aDeviceIndex)].Handle.get();
}

void TKvWinMidiIn::CheckInputResult(int aResult) {
  // Success (0) is recorded as well.
  fMidiResult = uint32_t(aResult);
  if (aResult == 0) return;
  IMidiInBackend* backend = MidiInBackend();
  QString text = backend ? backend->ErrorText(aResult) : QString();
  // The backend's text is cut at its first NUL character.
  const int nul = text.indexOf(QChar(0));
  if (nul >= 0) text.truncate(nul);
  // A failure the backend has no words for is still a failure.
  if (text.isEmpty()) text = QString::asprintf("Unknown MIDI-In error No. %d", aResult);
  throw EKvError(text);
}

// --- TMidiIn -----------------------------------------------------------------

TMidiIn::TMidiIn() {
  IMidiInBackend* backend = MidiInBackend();
  const int n = backend ? backend->NumDevs() : 0;  // none without a backend
  for (int id = 0; id < n; ++id) {
    TMidiInCaps caps;
    // A failing capability query raises out of the constructor.
    CheckInputResult(backend->GetDevCaps(id, caps));
    QString name = caps.ProductName;
    const int nul = name.indexOf(QChar(0));
    if (nul >= 0) name.truncate(nul);
    // The three vectors stay parallel, with one entry per device id.
    fDevices.push_back({name, nullptr});
    fSysExData.push_back(std::make_unique<TSysExData>());
    fReported.push_back(false);
  }
}

TMidiIn::~TMidiIn() {
  for (int i = 0; i < int(fDevices.size()); ++i) {
    try {
      Close(i);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cantiva: closing MIDI input %d: %s\n", i, e.what());
      fDevices[size_t(i)].Handle.reset();
    }
  }
}

void TMidiIn::Open(int aDeviceIndex) {
  if (DeviceHandle(aDeviceIndex)) return;
  {
    // Reset under the callbacks' lock, so a reopened device starts with an empty SysEx buffer and
    // its error report armed again.
    std::lock_guard lock(fHandlerLock);
    fReported[size_t(aDeviceIndex)] = false;
    fSysExData[size_t(aDeviceIndex)]->SysExStream.clear();
  }
  std::unique_ptr<IMidiInPort> port;
  // The device index is passed as the instance that comes back as the first argument of ShortData
  // and LongData.
  CheckInputResult(Backend().Open(aDeviceIndex, *this, aDeviceIndex, port));
  // A success code with no port counts as failure -1.
  if (!port) CheckInputResult(-1);
  IMidiInPort* p = port.get();
  fDevices[size_t(aDeviceIndex)].Handle = std::move(port);
  // From here a failure leaves the device counted as open.
  CheckInputResult(p->Start());
}

void TMidiIn::Close(int aDeviceIndex) {
  IMidiInPort* p = DeviceHandle(aDeviceIndex);
  if (!p) return;
  // If Stop or Reset fails, the handle is kept and the device stays open.
  CheckInputResult(p->Stop());
  CheckInputResult(p->Reset());
  // Destroying the port closes it and waits for a delivery in progress.
  fDevices[size_t(aDeviceIndex)].Handle.reset();
}

// Replacing a handler waits for any callback that is running.
void TMidiIn::SetOnMidiData(TOnMidiInData handler) {
  std::lock_guard lock(fHandlerLock);
  fOnMidiData = std::move(handler);
}

void TMidiIn::SetOnSysExData(TOnSysExData handler) {
  std::lock_guard lock(fHandlerLock);
  fOnSysExData = std::move(handler);
}

void TMidiIn::Report(int aDeviceIndex, const char* what) {
  // The lock is held by the caller.
  if (aDeviceIndex < 0 || size_t(aDeviceIndex) >= fReported.size() || fReported[size_t(aDeviceIndex)]) return;
  fReported[size_t(aDeviceIndex)] = true;
  std::fprintf(stderr, "cantiva: MIDI input %d: %s\n", aDeviceIndex, what);
}

void TMidiIn::ShortData(int instance, uint32_t packed) {
  std::lock_guard lock(fHandlerLock);
  if (!fOnMidiData) return;
  try {
    // The packed word carries the status in its low byte, then the first and second data bytes.
    fOnMidiData(instance, uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16));
  } catch (const std::exception& e) {
    Report(instance, e.what());
  }
}

void TMidiIn::LongData(int instance, const uint8_t* data, size_t count) {
  std::lock_guard lock(fHandlerLock);
  HandleSysExBuffer(instance, data, count);
}

void TMidiIn::HandleSysExBuffer(int aDeviceIndex, const uint8_t* data, size_t count) {
  // Empty pieces and unknown device indices are dropped.
  if (count == 0 || aDeviceIndex < 0 || size_t(aDeviceIndex) >= fSysExData.size()) return;
  QByteArray& stream = fSysExData[size_t(aDeviceIndex)]->SysExStream;
  stream.append(reinterpret_cast<const char*>(data), qsizetype(count));
  // Every piece comes as a full buffer would: handed on at once, then emptied.
  try {
    if (fOnSysExData) fOnSysExData(aDeviceIndex, stream);
  } catch (const std::exception& e) {
    Report(aDeviceIndex, e.what());
  }
  // The buffer is cleared after each delivery, so the handler sees only the current piece.
  stream.clear();
}

// --- The unit ----------------------------------------------------------------

void SetMidiInBackend(IMidiInBackend* Backend) {
  std::lock_guard lock(Unit().Mutex);
  Unit().Backend = Backend;
}

IMidiInBackend* MidiInBackend() {
  std::lock_guard lock(Unit().Mutex);
  return Unit().Backend;
}

TMidiIn& MidiInput() {
  // Only the UI thread makes and frees the object; the backend's threads
  // reach it through the ports it opened.
  TInputUnit& u = Unit();
  {
    std::lock_guard lock(u.Mutex);
    if (u.Input) return *u.Input;
  }
  // Built outside the mutex because the constructor calls MidiInBackend, which takes the same
  // non-recursive mutex. If two callers race, the object that arrives second is dropped.
  auto input = std::make_unique<TMidiIn>();
  std::lock_guard lock(u.Mutex);
  if (!u.Input) u.Input = std::move(input);
  return *u.Input;
}

bool MidiInputExists() {
  std::lock_guard lock(Unit().Mutex);
  return Unit().Input != nullptr;
}

void FinalizeUnitMidiIn() {
  std::unique_ptr<TMidiIn> input;
  {
    std::lock_guard lock(Unit().Mutex);
    input = std::move(Unit().Input);
  }
  // The mutex is released first because a failing close reaches MidiInBackend through
  // CheckInputResult, and that takes the same mutex.
  input.reset();  // closes its devices outside the unit's lock
}

}  // namespace cantiva
