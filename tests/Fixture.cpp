#include "tests/Fixture.h"

#include <QDir>

#include "app/PropFile.h"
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
  // A settings file of a first run's values, so start-up is a normal run.
  QDir().mkpath(services.paths.SettingsDir);
  TTextBuffer settings;
  settings.SetLines(PropFileLines(TPropSettings{}));
  settings.SaveToFile(services.paths.SettingsFile());
  SetMidiOutBackend(&midi);
  FinalizeUnitMidiIn();
  SetMidiInBackend(&midiIn);
}

TTestServices::~TTestServices() {
  SetMidiOutBackend(nullptr);
  FinalizeUnitMidiIn();
  SetMidiInBackend(nullptr);
}

}  // namespace cantiva::test
