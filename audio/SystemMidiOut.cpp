/*
 * Joins several MIDI output backends into one device list. Global ids run through the parts in
 * order, each part taking as many as its NumDevs. Locate maps a global id to its part and local
 * id, then GetDevCaps and Open forward the call to that part.
 */
#include "audio/SystemMidiOut.h"

#include "platform/AlsaMidiOut.h"
#include "audio/SynthOut.h"

namespace cantiva {

TCompositeMidiOutBackend::TCompositeMidiOutBackend(std::vector<std::unique_ptr<IMidiOutBackend>> parts)
    : fParts(std::move(parts)) {}

int TCompositeMidiOutBackend::NumDevs() {
  int n = 0;
  for (auto& part : fParts) n += part->NumDevs();
  return n;
}

// Subtracts each part's count in turn. With a 1-device synth and 3 ALSA ports, id 2 skips the
// synth (id becomes 1) and opens ALSA's second port; a negative id or one past the total gives
// null.
IMidiOutBackend* TCompositeMidiOutBackend::Locate(int& id) {
  if (id < 0) return nullptr;
  for (auto& part : fParts) {
    const int n = part->NumDevs();
    if (id < n) return part.get();
    id -= n;
  }
  return nullptr;
}

int TCompositeMidiOutBackend::GetDevCaps(int id, TMidiOutCaps& caps) {
  IMidiOutBackend* part = Locate(id);
  return part ? part->GetDevCaps(id, caps) : kMidiOutBadDeviceId;
}

int TCompositeMidiOutBackend::Open(int id, std::unique_ptr<IMidiOutPort>& port) {
  IMidiOutBackend* part = Locate(id);
  return part ? part->Open(id, port) : kMidiOutBadDeviceId;
}

QString TCompositeMidiOutBackend::ErrorText(int code) {
  // Answered before the parts are asked. Otherwise the first part that returns a non-empty text
  // wins, and "" when no part knows the code.
  if (code == kMidiOutBadDeviceId) return QStringLiteral("The MIDI output device number is out of range.");
  for (auto& part : fParts) {
    QString text = part->ErrorText(code);
    if (!text.isEmpty()) return text;
  }
  return QString();
}

std::unique_ptr<IMidiOutBackend> MakeSystemMidiOutBackend(TAudioEngine& engine) {
  // When no soundfont is found this passes "", so the synth part has no devices and the ALSA ports
  // start at id 0.
  return MakeSystemMidiOutBackend(engine, FindGmSoundFont());
}

std::unique_ptr<IMidiOutBackend> MakeSystemMidiOutBackend(TAudioEngine& engine, const QString& soundFont) {
  std::vector<std::unique_ptr<IMidiOutBackend>> parts;
  parts.push_back(std::make_unique<TSynthMidiOutBackend>(engine, soundFont));
  parts.push_back(std::make_unique<TAlsaMidiOutBackend>());
  return std::make_unique<TCompositeMidiOutBackend>(std::move(parts));
}

}  // namespace cantiva
