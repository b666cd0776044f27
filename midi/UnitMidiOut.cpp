/*
 * Keeps one process-wide registry (backend, device list built on first use, mapper id) behind a
 * mutex that nests within a thread through the thread-local tLockDepth counter. AcquireMidiOutput
 * looks up a device's entry under that lock. It hands out the live shared instance, or constructs
 * a new one that opens the backend port, and records it in the entry by weak pointer and raw
 * pointer. The instance's destructor runs under the same lock: it releases the active notes,
 * closes the port, clears its entry and wakes threads waiting in AcquireMidiOutput. LockOperation
 * and UnlockOperation share the depth counter, so registry functions called during an operation
 * nest instead of deadlocking.
 */
#include "midi/UnitMidiOut.h"

#include <QSet>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "midi/UnitRes.h"

namespace cantiva {

namespace {

// The mapper of Windows picks the system's default output; here that is
// device 0, the built-in synth.
constexpr uint32_t kMapperDevice = 0;

// Live shares an instance without keeping it alive. Raw stays set after the last shared_ptr
// expires, until the destructor clears it; that is how AcquireMidiOutput tells an instance still
// closing from an empty entry.
struct TEntry {
  QString Name;
  std::weak_ptr<TKvWinMidiOut> Live;
  const TKvWinMidiOut* Raw = nullptr;  // set until the instance is destroyed
};

// List stays empty until DeviceList builds it. MapperID stays MIDI_MAPPER until the first mapper
// acquisition records the device it opened.
struct TRegistry {
  std::mutex Mutex;
  std::condition_variable Released;  // an instance left its entry
  IMidiOutBackend* Backend = nullptr;
  std::optional<std::vector<TEntry>> List;
  uint32_t MapperID = MIDI_MAPPER;
};

// Allocated once and never deleted, so no static destructor runs on the mutex while late outputs
// still lock it.
TRegistry& Registry() {
  static TRegistry* registry = new TRegistry;  // outlives every output
  return *registry;
}

// The registry lock, taken again by nested operations of one thread.
thread_local int tLockDepth = 0;

// Only the outermost lock on a thread locks the mutex, and only the matching last unlock releases
// it. For example, AcquireMidiOutput at depth 1 constructing TKvWinMidiOut at depth 2 does not
// lock again.
class TRegistryLock {
public:
  TRegistryLock() {
    if (tLockDepth == 0) Registry().Mutex.lock();
    ++tLockDepth;
  }
  ~TRegistryLock() {
    if (--tLockDepth == 0) Registry().Mutex.unlock();
  }
  TRegistryLock(const TRegistryLock&) = delete;
  TRegistryLock& operator=(const TRegistryLock&) = delete;

  // Waits until an instance leaves its entry. Only at the outermost level:
  // a thread inside an operation cannot acquire an output.
  void WaitReleased() {
    if (tLockDepth != 1) throw std::logic_error("AcquireMidiOutput inside a MIDI operation");
    // adopt_lock wraps the mutex this thread already holds, so the wait can unlock it and relock
    // it before returning. release() then gives ownership back without unlocking, leaving depth 1
    // in force. A spurious wakeup simply returns, and the caller's loop checks the entry again.
    std::unique_lock<std::mutex> lock(Registry().Mutex, std::adopt_lock);
    Registry().Released.wait(lock);
    lock.release();
  }
};

// Call with the registry lock held. Ids whose GetDevCaps fails are skipped, and with no backend
// the list is empty.
std::vector<TEntry>& DeviceList() {
  auto& r = Registry();
  if (!r.List) {
    QStringList names;
    if (r.Backend) {
      const int n = r.Backend->NumDevs();
      for (int id = 0; id < n; ++id) {
        TMidiOutCaps caps;
        if (r.Backend->GetDevCaps(id, caps) == 0) names << caps.ProductName;
      }
    }
    std::vector<TEntry> list;
    for (const QString& name : UniqueDeviceNames(names)) list.push_back(TEntry{name, {}, nullptr});
    r.List = std::move(list);
  }
  return *r.List;
}

[[noreturn]] void RaiseIndex(uint32_t index) {
  throw std::out_of_range(QString::asprintf(res::SListIndexError, index).toStdString());
}

}  // namespace

// Example: two 40-character names that differ only after character 32 cut to the same text, so
// both keep their full length. The second of two equal full names "Synth" becomes "Synth (2)".
QStringList UniqueDeviceNames(const QStringList& productNames) {
  QStringList cut;
  for (const QString& name : productNames) cut << name.left(32);
  // Names that the cut makes alike keep their full length.
  QStringList names;
  for (int i = 0; i < cut.size(); ++i) names << (cut.count(cut[i]) > 1 ? productNames[i] : cut[i]);
  // Names alike in full are told apart by a number, from the second on.
  QSet<QString> used;
  std::vector<int> repeats;
  for (int i = 0; i < names.size(); ++i) {
    if (used.contains(names[i]))
      repeats.push_back(i);
    else
      used.insert(names[i]);
  }
  // Tries n = 2, 3, ... until the name is unused, then reserves it. If "Synth (2)" is already a
  // device's own name, the repeat gets "Synth (3)".
  for (int i : repeats) {
    QString name;
    for (int n = 2; used.contains(name = QStringLiteral("%1 (%2)").arg(names[i]).arg(n)); ++n) {
    }
    used.insert(name);
    names[i] = name;
  }
  return names;
}

void SetMidiOutBackend(IMidiOutBackend* Backend) {
  TRegistryLock lock;
  auto& r = Registry();
  r.Backend = Backend;
  r.List.reset();
  r.MapperID = MIDI_MAPPER;
}

IMidiOutBackend* MidiOutBackend() {
  TRegistryLock lock;
  return Registry().Backend;
}

void FinalizeUnitMidiOut() {
  TRegistryLock lock;
  Registry().List.reset();
  Registry().MapperID = MIDI_MAPPER;
}

QStringList OutputDeviceNames() {
  TRegistryLock lock;
  QStringList names;
  for (const auto& e : DeviceList()) names << e.Name;
  return names;
}

// The backend pointer is copied under the lock, and ErrorText runs after the lock is released. The
// text is cut at its first NUL character, and empty text falls back to the format string.
QString OutputErrorText(int Result) {
  IMidiOutBackend* backend;
  {
    TRegistryLock lock;
    backend = Registry().Backend;
  }
  QString text = backend ? backend->ErrorText(Result) : QString();
  const int nul = text.indexOf(QChar(0));
  if (nul >= 0) text.truncate(nul);
  if (text.isEmpty()) text = QString::asprintf(res::SUnknownMIDIOutError, Result);
  return text;
}

void CheckOutputResult(int Result) {
  if (Result != 0) throw EKvMIDIError(OutputErrorText(Result));
}

std::shared_ptr<IKvWinMidiOut> AcquireMidiOutput(uint32_t DeviceID) {
  TRegistryLock lock;
  auto& r = Registry();
  auto& list = DeviceList();
  // MIDI_MAPPER resolves to the device a previous mapper acquisition opened, or to kMapperDevice
  // the first time.
  const bool mapper = DeviceID == MIDI_MAPPER;
  if (mapper) DeviceID = r.MapperID == MIDI_MAPPER ? kMapperDevice : r.MapperID;
  if (DeviceID >= list.size()) RaiseIndex(DeviceID);

  std::shared_ptr<TKvWinMidiOut> live;
  for (;;) {
    live = list[DeviceID].Live.lock();
    // An expired weak pointer with Raw still set means the destructor is running on another
    // thread; the loop waits and retries so the device is not opened twice.
    if (live || !list[DeviceID].Raw) break;
    lock.WaitReleased();  // its last release is under way on another thread
  }
  if (!live) {
    // If the constructor throws, nothing is recorded and the exception passes to the caller.
    live = std::make_shared<TKvWinMidiOut>(DeviceID);
    if (mapper) r.MapperID = live->DeviceID();
    const uint32_t index = live->DeviceID();
    if (index >= list.size()) RaiseIndex(index);
    list[index].Live = live;
    list[index].Raw = live.get();
  }
  return live;
}

// Takes the registry lock again (nested when called from AcquireMidiOutput). An Open that returns
// 0 but leaves no port still raises, with the text for -1.
TKvWinMidiOut::TKvWinMidiOut(uint32_t DeviceID) {
  TRegistryLock lock;
  IMidiOutBackend* backend = Registry().Backend;
  if (!backend) throw EKvMIDIError(QString::fromLatin1(res::SNoMidiOutBackend));
  if (DeviceID == MIDI_MAPPER) DeviceID = kMapperDevice;
  FVolume = 0xFFFFFFFFu;
  CheckOutputResult(backend->GetDevCaps(int(DeviceID), FDeviceCaps));
  CheckOutputResult(backend->Open(int(DeviceID), FHandle));
  if (!FHandle) CheckOutputResult(-1);
  FDeviceID = DeviceID;  // the id of the open handle
}

// The entry is cleared only if it still points at this instance. notify_all wakes every waiting
// acquirer, and each rechecks its own entry.
TKvWinMidiOut::~TKvWinMidiOut() {
  TRegistryLock lock;
  ReleaseActiveNotes();  // while the device is still open
  FHandle.reset();       // closes it
  auto& r = Registry();
  if (r.List && FDeviceID < r.List->size()) {
    auto& entry = (*r.List)[FDeviceID];
    if (entry.Raw == this) {
      entry.Raw = nullptr;
      entry.Live.reset();
    }
  }
  r.Released.notify_all();
}

void TKvWinMidiOut::LockOperation() {
  if (tLockDepth == 0) Registry().Mutex.lock();
  ++tLockDepth;
}

void TKvWinMidiOut::UnlockOperation() {
  if (--tLockDepth == 0) Registry().Mutex.unlock();
}

QString TKvWinMidiOut::GetName() {
  QString name = FDeviceCaps.ProductName.left(32);
  const int nul = name.indexOf(QChar(0));
  if (nul >= 0) name.truncate(nul);
  return name;
}

// Bytes are packed lowest first: 0x90, 0x3C, 0x64 become 0x643C90. The whole send runs inside one
// operation, so no other thread's message interleaves.
void TKvWinMidiOut::TransmitMessage(const uint8_t* Data, size_t Count) {
  if (Count == 0) return;
  TOperation op(*this);
  int result;
  if (Count <= 3) {
    uint32_t packed = 0;
    for (size_t i = 0; i < Count; ++i) packed |= uint32_t(Data[i]) << (8 * i);
    result = FHandle->ShortMsg(packed);
  } else {
    result = FHandle->LongMsg(Data, Count);
  }
  if (result == 0) return;
  // The port's own words say more than the code's general text.
  const QString text = FHandle->LastErrorText();
  if (!text.isEmpty()) throw EKvMIDIError(text);
  CheckOutputResult(result);
}

// The low 16 bits are left and the high 16 bits are right. When the port's GetVolume fails, the
// cached FVolume answers; initially that is 0xFFFF for both channels.
uint16_t TKvWinMidiOut::GetChannelVolume(TStereoChannel Channel) {
  TOperation op(*this);
  uint32_t v = 0;
  if (FHandle->GetVolume(v) == 0) FVolume = v;  // result otherwise ignored
  return Channel == TStereoChannel::scLeft ? uint16_t(FVolume) : uint16_t(FVolume >> 16);
}

// Reads the other channel first so that only one half of the packed value changes.
void TKvWinMidiOut::SetChannelVolume(TStereoChannel Channel, uint16_t Value) {
  TOperation op(*this);
  if (Channel == TStereoChannel::scLeft)
    ApplyVolume(Value, GetChannelVolume(TStereoChannel::scRight));
  else
    ApplyVolume(GetChannelVolume(TStereoChannel::scLeft), Value);
}

uint16_t TKvWinMidiOut::GetVolume() { return GetChannelVolume(TStereoChannel::scLeft); }

void TKvWinMidiOut::SetVolume(uint16_t Value) {
  TOperation op(*this);
  ApplyVolume(Value, Value);
}

// Example: Left 0x8000 and Right 0xFFFF pack to 0xFFFF8000. An unchanged value skips the port.
// Without volume support only the cache changes.
void TKvWinMidiOut::ApplyVolume(uint16_t Left, uint16_t Right) {
  const uint32_t value = uint32_t(Right) << 16 | Left;
  if (value == FVolume) return;
  if (FDeviceCaps.SupportsVolume) CheckOutputResult(FHandle->SetVolume(value));
  FVolume = value;
}

}  // namespace cantiva
