// Steps of the close sequence on the audio graph and the settings apply; the
// audio panel and recording take them over.
#include "app/FormMain.h"
#include "audio/AudioEngine.h"
#include "audio/PlayGraph.h"
#include "audio/RecordChain.h"

namespace cantiva {

// Players, capture and record mixer stop.
void TFormMain::StopAudioGraph() {
  StopPlayers();
  if (RecChain) {
    RecChain->SetCompressorEnabled(false);
    RecChain->DisableInput();
    RecChain->StopMixer();
  }
}

// Meters, output and file writers: no report reaches the window any more.
void TFormMain::CloseAudioOutput() {
  if (Svc.playGraph) Svc.playGraph->OnPlayMeterValueChange = nullptr;
  if (RecChain) RecChain->OnMeterValueChange = nullptr;
  if (Svc.engine) Svc.engine->Close();
  if (RecChain) {
    RecChain->SetLoggerEnabled(TRecordFormat::OggVorbis, false);
    RecChain->SetLoggerEnabled(TRecordFormat::Wave, false);
  }
}

void TFormMain::HaltTimerProp() { HaltPropApply(); }

}  // namespace cantiva
