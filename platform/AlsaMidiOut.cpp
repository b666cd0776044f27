/*
 * Lists the writable ALSA sequencer ports through RtMidi and opens one by its full name on a fresh
 * client. That client is wrapped as IRtMidiOut inside a TAlsaPort. TAlsaPort turns RtMidi's error
 * callback and exceptions into result codes and keeps the last text for LastErrorText. The free
 * helpers detect the sequencer device, strip port numbers for display and give a short message its
 * byte length.
 */
#include "platform/AlsaMidiOut.h"

#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <cstdio>

#include <QRegularExpression>
#include <memory>

namespace cantiva {

const char* const kAlsaClientName = "Cantiva";

namespace {

class TAlsaPort final : public IMidiOutPort {
public:
  // RtMidi reports a failed ALSA send as a warning on stderr and returns as
  // if it had sent; its error callback makes the failure ours.
  explicit TAlsaPort(std::unique_ptr<IRtMidiOut> out) : fOut(std::move(out)) {
    // After this registration, failures during a send set fFailed through OnError.
    fOut->SetErrorCallback(&TAlsaPort::OnError, this);
  }
  // Exceptions from ClosePort are swallowed so that the destructor never throws.
  ~TAlsaPort() override {
    try {
      fOut->ClosePort();
    } catch (const RtMidiError&) {
    }
  }

  // Example: packed 0x643C90 yields bytes 0x90 0x3C 0x64 and a length of 3. For 0xC0 only two
  // bytes are sent, and data bytes leave kAlsaBadMessage.
  int ShortMsg(uint32_t packed) override {
    const uint8_t bytes[3] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
    const int n = ShortMessageLength(bytes[0]);
    if (n == 0) return kAlsaBadMessage;
    return Send(bytes, size_t(n));
  }
  // RtMidi drains the sequencer's output before it returns.
  int LongMsg(const uint8_t* data, size_t count) override {
    if (count == 0) return 0;
    return Send(data, count);
  }
  int GetVolume(uint32_t&) override { return kAlsaNoVolume; }
  int SetVolume(uint32_t) override { return kAlsaNoVolume; }
  QString LastErrorText() override { return fLastError; }

  // Warnings and errors alike mean the send failed; debug notes do not.
  static void OnError(RtMidiError::Type type, const std::string& text, void* self) {
    if (type == RtMidiError::DEBUG_WARNING) return;
    auto* port = static_cast<TAlsaPort*>(self);
    port->fFailed = true;
    port->fLastError = QString::fromStdString(text).trimmed();
  }

private:
  // The flags are cleared first so that any failure seen belongs to this send only. A thrown error
  // and a reported one give the same code.
  int Send(const uint8_t* data, size_t count) {
    fFailed = false;
    fLastError.clear();
    try {
      fOut->SendMessage(data, count);
    } catch (const RtMidiError& e) {
      fFailed = true;
      fLastError = QString::fromStdString(e.getMessage()).trimmed();
    }
    return fFailed ? kAlsaSendFailed : 0;
  }

  std::unique_ptr<IRtMidiOut> fOut;
  // Set by OnError during a send, on the sending thread (sends are serialized).
  bool fFailed = false;
  QString fLastError;
};

class TRtMidiOut final : public IRtMidiOut {
public:
  explicit TRtMidiOut(std::unique_ptr<RtMidiOut> out) : fOut(std::move(out)) {}
  void SetErrorCallback(RtMidiErrorCallback callback, void* data) override {
    fOut->setErrorCallback(callback, data);
  }
  void SendMessage(const uint8_t* data, size_t count) override { fOut->sendMessage(data, count); }
  void ClosePort() override { fOut->closePort(); }

private:
  std::unique_ptr<RtMidiOut> fOut;
};

std::unique_ptr<RtMidiOut> MakeClient() {
  if (!AlsaSequencerPresent()) return nullptr;
  try {
    return std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kAlsaClientName);
  } catch (const RtMidiError&) {
    return nullptr;  // no sequencer on this machine
  }
}

}  // namespace

// The check runs once. Its result, and its single stderr note, are cached for the life of the
// process.
bool AlsaSequencerPresent() {
  static const bool present = [] {
    if (access("/dev/snd/seq", F_OK) == 0) return true;
    std::fprintf(stderr, "cantiva: no ALSA sequencer (/dev/snd/seq): only the built-in synth is listed\n");
    return false;
  }();
  return present;
}

std::unique_ptr<IMidiOutPort> MakeAlsaPort(std::unique_ptr<IRtMidiOut> out) {
  return std::make_unique<TAlsaPort>(std::move(out));
}

QString AlsaErrorText(int code) {
  switch (code) {
    case kAlsaBadDeviceId: return QStringLiteral("There is no MIDI port of that number.");
    case kAlsaOpenFailed: return QStringLiteral("The MIDI port could not be opened.");
    case kAlsaPortGone: return QStringLiteral("The MIDI port is no longer present.");
    case kAlsaSendFailed: return QStringLiteral("The MIDI message could not be sent to the port.");
    case kAlsaBadMessage: return QStringLiteral("The message does not begin with a status byte.");
    case kAlsaNoVolume: return QStringLiteral("The MIDI port has no volume control.");
    default: return QString();
  }
}

// Example: "Synth:Synth Port 1 20:0" loses the trailing " 20:0". Names whose client part begins
// with kAlsaClientName return nullopt and are not listed.
std::optional<QString> AlsaPortDisplayName(const std::string& rtName) {
  static const QRegularExpression numbers(QStringLiteral("\\s+\\d+:\\d+$"));
  QString name = QString::fromStdString(rtName);
  name.remove(numbers);
  const QString client = name.section(QLatin1Char(':'), 0, 0);
  if (client.startsWith(QLatin1String(kAlsaClientName))) return std::nullopt;
  return name;
}

// Examples: 0x90 gives 3; 0xC5 and 0xD0 give 2, since both mask to 0xC0; 0xF8 gives 1; any byte
// below 0x80 gives 0.
int ShortMessageLength(uint8_t status) {
  if (status < 0x80) return 0;
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;  // program change, channel pressure
  switch (status) {
    case 0xF1: case 0xF3: return 2;
    case 0xF2: return 3;
    case 0xF0: case 0xF7: return 0;  // system exclusive goes as a long message
    default: return 1;
  }
}

// An exception while listing leaves no ports, and without a sequencer the list stays empty.
TAlsaMidiOutBackend::TAlsaMidiOutBackend() {
  std::unique_ptr<RtMidiOut> client = MakeClient();
  if (!client) return;
  try {
    const unsigned n = client->getPortCount();
    for (unsigned i = 0; i < n; ++i) {
      const std::string rtName = client->getPortName(i);
      if (rtName.empty()) continue;
      if (auto name = AlsaPortDisplayName(rtName)) fPorts.push_back({rtName, *name});
    }
  } catch (const RtMidiError&) {
    fPorts.clear();
  }
}

int TAlsaMidiOutBackend::GetDevCaps(int id, TMidiOutCaps& caps) {
  if (id < 0 || id >= NumDevs()) return kAlsaBadDeviceId;
  caps.ProductName = fPorts[size_t(id)].name;
  caps.SupportsVolume = false;
  return 0;
}

// Each open makes its own RtMidi client, which the port then owns. A name no longer present gives
// kAlsaPortGone.
int TAlsaMidiOutBackend::Open(int id, std::unique_ptr<IMidiOutPort>& port) {
  if (id < 0 || id >= NumDevs()) return kAlsaBadDeviceId;
  std::unique_ptr<RtMidiOut> client = MakeClient();
  if (!client) return kAlsaOpenFailed;
  try {
    // Port numbers shift as ports come and go; the full name stays.
    const unsigned n = client->getPortCount();
    for (unsigned i = 0; i < n; ++i) {
      if (client->getPortName(i) != fPorts[size_t(id)].rtName) continue;
      client->openPort(i, "Output");
      port = MakeAlsaPort(std::make_unique<TRtMidiOut>(std::move(client)));
      return 0;
    }
  } catch (const RtMidiError&) {
    return kAlsaOpenFailed;
  }
  return kAlsaPortGone;
}

}  // namespace cantiva
