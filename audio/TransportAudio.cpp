// The transport's steps on the backing-file players and the recorder. The
// recorder's steps keep the flags consistent until the recorder exists.
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "app/FormMain.h"
#include "audio/AudioEngine.h"
#include "audio/PlayGraph.h"

namespace cantiva {

namespace {

// The same file on disk, whatever path names it: a hard link has a path of
// its own, so the device and inode decide too.
bool SameFile(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  const QString ca = QFileInfo(a).canonicalFilePath();
  if (!ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath()) return true;
  struct stat sa {}, sb {};
  return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
         ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

bool TFormMain::RecordFileInPlayer() const {
  if (sRecFileName.isEmpty() || !Svc.playGraph) return false;
  TPlayGraph& g = *Svc.playGraph;
  return SameFile(sRecFileName, g.FilePlayer().FileName()) ||
         SameFile(sRecFileName, g.OggPlayer().FileName());
}

void TFormMain::StartPlayersOnStep(int64_t stampNs) {
  if (!PlayersWaitForStep.exchange(false) || !Svc.playGraph) return;
  Svc.playGraph->FilePlayer().StartOnStep(stampNs);
  Svc.playGraph->OggPlayer().StartOnStep(stampNs);
}

QString TFormMain::StartPlayers() {
  QString failed;
  if (!Svc.playGraph) return failed;
  TPlayGraph& g = *Svc.playGraph;
  for (TBackingKind kind : {TBackingKind::File, TBackingKind::Ogg}) {
    TBackingPlayer& p = g.Player(kind);
    if (p.FileName().isEmpty()) continue;
    const int input = kind == TBackingKind::File ? TPlayGraph::kFileInput : TPlayGraph::kOggInput;
    g.SetSwitch(input, true);
    // Silent until the song's first step that sounds: the step clock's first
    // tick after Stop is silent, and a step's notes sound a latency after it.
    p.WaitForStep();
    PlayersWaitForStep.store(true);
    if (p.Paused()) {
      p.Resume();
    } else {
      if (kind == TBackingKind::File)
        p.SetCurrentSample(0);
      else
        iOggCurSamp = 0;
      p.SetEnabled(true);
      QString error;
      if (!p.Start(error)) {
        // The song plays on without the file.
        failed = UnloadFailedBackingFile(error);
        continue;
      }
    }
    PlayingA = true;
  }
  return failed;
}

void TFormMain::PausePlayers() {
  TPlayGraph* g = Svc.playGraph;
  // The song goes on with the tick that was next, so the file goes on from
  // where that tick falls in it.
  const int64_t lastTick = LastTickNs.load();
  uint16_t step;
  {
    std::lock_guard lock(FCriticalSection);
    step = Interval;
  }
  const int64_t nextTick = lastTick + int64_t(step) * 1'000'000;
  const int64_t latency = Svc.engine ? Svc.engine->StampLatencyNs() : 0;
  if (g && PlayingA)
    for (TBackingPlayer* p : {&g->FilePlayer(), &g->OggPlayer()}) {
      if (p->FileName().isEmpty()) continue;
      if (lastTick != 0)
        p->PauseBeforeStep(nextTick, latency);
      else
        p->Pause();
    }
  PlayingA = false;
  if (!g) return;
  g->SetSwitch(TPlayGraph::kFileInput, false);
  g->SetSwitch(TPlayGraph::kOggInput, false);
  Svc.waits->Wait(20);
  g->Flush();
}

void TFormMain::StopPlayers() {
  PlayersWaitForStep.store(false);
  LastTickNs.store(0);
  if (TPlayGraph* g = Svc.playGraph) {
    for (TBackingPlayer* p : {&g->FilePlayer(), &g->OggPlayer()})
      if (p->Paused()) p->Resume();
    g->FilePlayer().SetEnabled(false);
    g->OggPlayer().SetEnabled(false);
    g->SetSwitch(TPlayGraph::kFileInput, false);
    g->SetSwitch(TPlayGraph::kOggInput, false);
    g->Flush();
    PlayingA = false;
    g->FilePlayer().SetCurrentSample(0);
  }
  PlayingA = false;
  iOggCurSamp = 0;
}

}  // namespace cantiva
