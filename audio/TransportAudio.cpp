// The transport's steps on the backing-file players and the recorder. The
// audio graph joins them here; until then there is no player and no record
// file, so these keep the flags consistent and do nothing else.
#include "app/FormMain.h"

namespace cantiva {

bool TFormMain::RecordFileInPlayer() const { return false; }

void TFormMain::StartPlayers() {}

void TFormMain::PausePlayers() { PlayingA = false; }

void TFormMain::StopPlayers() {
  PlayingA = false;
  iOggCurSamp = 0;
}

}  // namespace cantiva
