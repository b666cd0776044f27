/*
 * Lists the readable ALSA sequencer ports with a temporary RtMidi client at construction, and
 * opens a port again by its full RtMidi name. Each open port owns its own RtMidi client. That
 * client's callback feeds the received bytes through TMidiInParser into the sink, tagged with the
 * port's instance number, but only between Start and Stop or Reset. A per-port mutex serializes
 * deliveries with Reset and destruction. Open failures keep RtMidi's text for ErrorText.
 */
#include "platform/AlsaMidiIn.h"

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <memory>

#include "platform/AlsaMidiOut.h"
#include "platform/MidiInParser.h"

namespace cantiva {

namespace {

// RtMidi reports through this callback instead of printing or throwing.
struct TRtErrors {
  std::string text;
  bool failed = false;
  // Warnings never mark failure, and only the first one is kept, when no text is there yet. An
  // error marks failure and replaces any earlier text.
  static void Callback(RtMidiError::Type type, const std::string& text, void* self) {
    auto* e = static_cast<TRtErrors*>(self);
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
      if (e->text.empty()) e->text = text;
      return;
    }
    e->failed = true;
    e->text = text;
  }
};

// On failure the reason is left in errors. The callback holds the address of errors, so errors
// must outlive the client.
std::unique_ptr<RtMidiIn> MakeClient(TRtErrors& errors) {
  if (!AlsaSequencerPresent()) {
    errors.failed = true;
    errors.text = "no ALSA sequencer";
    return nullptr;
  }
  try {
    auto in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kAlsaClientName);
    in->setErrorCallback(&TRtErrors::Callback, &errors);
    return in;
  } catch (const RtMidiError& e) {
    errors.failed = true;
    errors.text = e.getMessage();
    return nullptr;  // no sequencer on this machine
  }
}

class TAlsaInPort final : public IMidiInPort {
public:
  TAlsaInPort(IMidiInSink& sink, int instance) : fSink(sink), fInstance(instance) {}
  // Setting fClosed under fDeliver waits for a running Received. cancelCallback comes before
  // closePort so RtMidi stops calling into this object.
  ~TAlsaInPort() override {
    {
      // A delivery in progress ends first; none starts after this.
      std::lock_guard lock(fDeliver);
      fClosed = true;
    }
    if (fIn) {
      fIn->cancelCallback();
      fIn->closePort();  // joins RtMidi's input thread
      fIn.reset();
    }
  }

  // Opens the RtMidi port; false with errors filled when that fails.
  bool Connect(const std::string& rtName) {
    TRtErrors& errors = fErrors;
    fIn = MakeClient(errors);
    if (!fIn) return false;
    const unsigned n = fIn->getPortCount();
    for (unsigned i = 0; i < n; ++i) {
      if (fIn->getPortName(i) != rtName) continue;
      // Clock, active sensing and System Exclusive are all passed on.
      fIn->ignoreTypes(false, false, false);
      fIn->setCallback(&TAlsaInPort::Received, this);
      fIn->openPort(i, "Input");
      // openPort reports through the error callback rather than throwing, so the result is read
      // from errors.failed.
      return !errors.failed;
    }
    // Name not found: failed with empty text, which Open reports as kAlsaInPortGone.
    errors.failed = true;
    return false;
  }

  int Start() override {
    fStarted = true;
    return 0;
  }
  int Stop() override {
    fStarted = false;
    return 0;
  }
  int Reset() override {
    std::lock_guard lock(fDeliver);
    fStarted = false;
    fParser.Reset();
    return 0;
  }
  const TRtErrors& Errors() const { return fErrors; }

private:
  // Runs on RtMidi's input thread. Messages that arrive before Start, after Stop or after close
  // are dropped.
  static void Received(double, std::vector<unsigned char>* message, void* self) {
    auto* port = static_cast<TAlsaInPort*>(self);
    std::lock_guard lock(port->fDeliver);
    if (port->fClosed || !port->fStarted || !message) return;
    port->fParser.Feed(message->data(), message->size(), port->fSink, port->fInstance);
  }

  IMidiInSink& fSink;
  const int fInstance;
  std::mutex fDeliver;
  bool fClosed = false;
  std::atomic<bool> fStarted{false};
  TMidiInParser fParser;
  // Declared before fIn, so fIn, and the pointer RtMidi keeps, is destroyed first.
  TRtErrors fErrors;  // RtMidi keeps a pointer to it
  std::unique_ptr<RtMidiIn> fIn;
};

}  // namespace

// Any error during listing leaves no ports at all, rather than a partial list.
TAlsaMidiInBackend::TAlsaMidiInBackend() {
  TRtErrors errors;
  std::unique_ptr<RtMidiIn> client = MakeClient(errors);
  if (!client) return;
  const unsigned n = client->getPortCount();
  for (unsigned i = 0; i < n && !errors.failed; ++i) {
    const std::string rtName = client->getPortName(i);
    if (rtName.empty()) continue;
    if (auto name = AlsaPortDisplayName(rtName)) fPorts.push_back({rtName, *name});
  }
  if (errors.failed) fPorts.clear();
}

int TAlsaMidiInBackend::GetDevCaps(int id, TMidiInCaps& caps) {
  if (id < 0 || id >= NumDevs()) return kAlsaInBadDeviceId;
  caps.ProductName = fPorts[size_t(id)].name;
  return 0;
}

int TAlsaMidiInBackend::Open(int id, IMidiInSink& sink, int instance, std::unique_ptr<IMidiInPort>& port) {
  if (id < 0 || id >= NumDevs()) return kAlsaInBadDeviceId;
  auto p = std::make_unique<TAlsaInPort>(sink, instance);
  // Port numbers shift as ports come and go; the full name stays.
  if (!p->Connect(fPorts[size_t(id)].rtName)) {
    const TRtErrors& errors = p->Errors();
    std::lock_guard lock(fLock);
    fOpenError = QString::fromStdString(errors.text);
    // Empty text means the port name was not found; text means RtMidi refused the open.
    return errors.text.empty() ? kAlsaInPortGone : kAlsaInOpenFailed;
  }
  port = std::move(p);
  return 0;
}

QString TAlsaMidiInBackend::ErrorText(int code) {
  switch (code) {
    case kAlsaInBadDeviceId: return QStringLiteral("There is no MIDI input port of that number.");
    case kAlsaInPortGone: return QStringLiteral("The MIDI input port is no longer present.");
    case kAlsaInOpenFailed: {
      std::lock_guard lock(fLock);
      return QStringLiteral("The MIDI input port could not be opened: %1").arg(fOpenError);
    }
    default: return QString();
  }
}

}  // namespace cantiva
