/*
 * Plugs each fake of TTestServices into its TServices and installs the virtual MIDI backends,
 * removing them again when the fixture is destroyed.
 */
#include "tests/Fixture.h"

#include <QDir>

#include "midi/UnitMidiIn.h"
#include "midi/UnitMidiOut.h"

namespace cantiva::test {

TTestServices::TTestServices(bool scriptedRandom, bool withShare) {
  QDir().mkpath(root.path() + QStringLiteral("/bin"));
  if (withShare) QDir().mkpath(root.path() + QStringLiteral("/share/cantiva"));
  services.prompts = &prompts;
  services.end = &end;
  services.random = scriptedRandom ? static_cast<IRandom*>(&scripted) : &seeded;
  services.waits = &waits;
  services.audio = &audio;
  services.paths = TPaths::UnderRoot(root.path(), ExePath());
  services.arguments = {ExePath()};
  SetMidiOutBackend(&midi);
  // FinalizeUnitMidiIn is called before each change of the MIDI input backend, here and in the
  // destructor.
  FinalizeUnitMidiIn();
  SetMidiInBackend(&midiIn);
}

TTestServices::~TTestServices() {
  SetMidiOutBackend(nullptr);
  FinalizeUnitMidiIn();
  SetMidiInBackend(nullptr);
}

}  // namespace cantiva::test
