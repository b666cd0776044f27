#pragma once
#include <rtmidi/RtMidi.h>

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MidiOutBackend.h"

namespace cantiva {

// Our ALSA sequencer client name; ports of clients so named are our own.
extern const char* const kAlsaClientName;

// Whether the machine has the ALSA sequencer. Without it the first asking
// says once on stderr that only the built-in synth is listed, and no client
// is tried (the library would print its own lines for each).
bool AlsaSequencerPresent();

// Error codes of the ALSA ports (texts from AlsaErrorText).
enum : int {
  kAlsaBadDeviceId = 201,
  kAlsaOpenFailed = 202,
  kAlsaPortGone = 203,
  kAlsaSendFailed = 204,
  kAlsaBadMessage = 205,
  kAlsaNoVolume = 206,
};
QString AlsaErrorText(int code);

// RtMidi's ALSA port name ("Client:Port 128:0") as the device list shows it,
// without the client:port numbers; nothing for a port of our own client.
std::optional<QString> AlsaPortDisplayName(const std::string& rtName);

// Bytes in the short message that begins with this status byte (0 if none).
int ShortMessageLength(uint8_t status);

// What a port uses of RtMidi's output, so that a test can stand in for it.
class IRtMidiOut {
public:
  virtual ~IRtMidiOut() = default;
  virtual void SetErrorCallback(RtMidiErrorCallback callback, void* data) = 0;
  // Throws RtMidiError, or reports through the error callback.
  virtual void SendMessage(const uint8_t* data, size_t count) = 0;
  virtual void ClosePort() = 0;
};
// A port sending through out, which is open already.
std::unique_ptr<IMidiOutPort> MakeAlsaPort(std::unique_ptr<IRtMidiOut> out);

// ALSA sequencer output ports through RtMidi, listed once at construction.
// Without a sequencer there are none, and no error.
class TAlsaMidiOutBackend final : public IMidiOutBackend {
public:
  TAlsaMidiOutBackend();
  int NumDevs() override { return int(fPorts.size()); }
  int GetDevCaps(int id, TMidiOutCaps& caps) override;
  int Open(int id, std::unique_ptr<IMidiOutPort>& port) override;
  QString ErrorText(int code) override { return AlsaErrorText(code); }

private:
  struct TPort {
    std::string rtName;  // with its numbers, to find it again when opening
    QString name;
  };
  std::vector<TPort> fPorts;
};

}  // namespace cantiva
