// The transport's steps on the backing-file players and the recorder. The
// recorder's steps keep the flags consistent until the recorder exists.
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "app/FormMain.h"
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

QString TFormMain::StartPlayers() {
  QString failed;
  if (!Svc.playGraph) return failed;
  TPlayGraph& g = *Svc.playGraph;
  for (TBackingKind kind : {TBackingKind::File, TBackingKind::Ogg}) {
    TBackingPlayer& p = g.Player(kind);
    if (p.FileName().isEmpty()) continue;
    const int input = kind == TBackingKind::File ? TPlayGraph::kFileInput : TPlayGraph::kOggInput;
    g.SetSwitch(input, true);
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
  if (g && PlayingA)
    for (TBackingPlayer* p : {&g->FilePlayer(), &g->OggPlayer()})
      if (!p->FileName().isEmpty()) p->Pause();
  PlayingA = false;
  if (!g) return;
  g->SetSwitch(TPlayGraph::kFileInput, false);
  g->SetSwitch(TPlayGraph::kOggInput, false);
  Svc.waits->Wait(20);
  g->Flush();
}

void TFormMain::StopPlayers() {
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
