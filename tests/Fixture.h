#pragma once
#include <QTemporaryDir>
#include <memory>

#include "app/ProgramEntry.h"
#include "platform/Services.h"
#include "platform/VirtualMidiIn.h"
#include "platform/VirtualMidiOut.h"

namespace cantiva::test {

// Fakes for every seam, with the program laid out in a temporary folder:
// <root>/bin/cantiva and <root>/share/cantiva.
struct TTestServices {
  QTemporaryDir root;
  TFakePrompts prompts;
  TFakeProgramEnd end;
  TScriptedRandom scripted;
  TSeededRandom seeded{12345};
  TFakeWaits waits;
  TNullAudioBackend audio{{QStringLiteral("Null Output")}, {QStringLiteral("Null Input")}};
  TVirtualMidiOut midi{QStringList{QStringLiteral("Virtual Synth")}};
  TVirtualMidiIn midiIn{QStringList{QStringLiteral("Virtual Keyboard")}};
  TServices services;

  explicit TTestServices(bool scriptedRandom = false, bool withShare = true);
  ~TTestServices();
  QString ExePath() const { return root.path() + QStringLiteral("/bin/cantiva"); }
};

}  // namespace cantiva::test
