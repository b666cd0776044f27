// Steps of the close sequence on the audio graph and the settings apply; the
// audio panel and recording take them over.
#include "app/FormMain.h"
#include "audio/AudioEngine.h"

namespace cantiva {

// Players, capture and record mixer stop.
void TFormMain::StopAudioGraph() { StopPlayers(); }

// Meters, output and file writers.
void TFormMain::CloseAudioOutput() {
  if (Svc.engine) Svc.engine->Close();
}

void TFormMain::HaltTimerProp() { HaltPropApply(); }

}  // namespace cantiva
