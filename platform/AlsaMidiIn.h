#pragma once
#include <QString>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MidiInBackend.h"

namespace cantiva {

// Error codes of the ALSA input ports.
enum : int {
  kAlsaInBadDeviceId = 211,
  kAlsaInOpenFailed = 212,
  kAlsaInPortGone = 213,
};

// ALSA sequencer ports that can be read, through RtMidi, listed once at
// construction; ports of our own client are left out. Without a sequencer
// there are none, and no error.
class TAlsaMidiInBackend final : public IMidiInBackend {
public:
  TAlsaMidiInBackend();
  int NumDevs() override { return int(fPorts.size()); }
  int GetDevCaps(int id, TMidiInCaps& caps) override;
  int Open(int id, IMidiInSink& sink, int instance, std::unique_ptr<IMidiInPort>& port) override;
  QString ErrorText(int code) override;

private:
  struct TPort {
    std::string rtName;  // with its numbers, to find it again when opening
    QString name;
  };
  std::vector<TPort> fPorts;
  std::mutex fLock;
  QString fOpenError;  // RtMidi's words for the last failed open
};

}  // namespace cantiva
