#pragma once
#include <QString>
#include <memory>
#include <vector>

#include "platform/MidiOutBackend.h"

namespace cantiva {

class TAudioEngine;

enum : int { kMidiOutBadDeviceId = 2 };

// Several backends as one device list, in the order given. Each part keeps
// its own range of error codes, so texts are found by asking the parts.
class TCompositeMidiOutBackend final : public IMidiOutBackend {
public:
  explicit TCompositeMidiOutBackend(std::vector<std::unique_ptr<IMidiOutBackend>> parts);
  int NumDevs() override;
  int GetDevCaps(int id, TMidiOutCaps& caps) override;
  int Open(int id, std::unique_ptr<IMidiOutPort>& port) override;
  QString ErrorText(int code) override;

private:
  // The part that holds device id, with id made local to it; null if none.
  IMidiOutBackend* Locate(int& id);
  std::vector<std::unique_ptr<IMidiOutBackend>> fParts;
};

// The program's MIDI outputs: the built-in synth first (when a soundfont is
// installed), then the ALSA sequencer's output ports.
std::unique_ptr<IMidiOutBackend> MakeSystemMidiOutBackend(TAudioEngine& engine);
// The same with a given soundfont; "" leaves the synth out.
std::unique_ptr<IMidiOutBackend> MakeSystemMidiOutBackend(TAudioEngine& engine, const QString& soundFont);

}  // namespace cantiva
