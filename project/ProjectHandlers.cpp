#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include "app/DoneAnimation.h"
#include "app/FormMain.h"
#include "app/Widgets.h"
#include "app/Guard.h"
#include "app/MixerButton.h"
#include "app/SecondaryForms.h"
#include "audio/PlayGraph.h"
#include "midi/WaveTimer.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"

namespace cantiva {

namespace {

// A left click on a plain panel (or on a child that ignores the mouse).
class TClickFilter final : public QObject {
public:
  TClickFilter(QWidget* panel, std::function<void()> onClick)
      : QObject(panel), fOnClick(std::move(onClick)) {
    panel->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonRelease) {
      auto* me = static_cast<QMouseEvent*>(e);
      auto* w = static_cast<QWidget*>(watched);
      if (me->button() == Qt::LeftButton && w->rect().contains(me->position().toPoint())) {
        RunGuarded(fOnClick);
        return true;
      }
    }
    return QObject::eventFilter(watched, e);
  }

private:
  std::function<void()> fOnClick;
};

QPushButton* ProjectButton(const char* name, const QString& caption, const QString& hint) {
  auto* b = new QPushButton(caption);
  b->setObjectName(QString::fromLatin1(name));
  b->setToolTip(hint);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

}  // namespace

void TFormMain::BuildProjectCommands(QBoxLayout* into) {
  SpBtnOpenProj = ProjectButton("SpBtnOpenProj", QStringLiteral("Open"), QStringLiteral("Open project"));
  SpBtnCloseProj = ProjectButton("SpBtnCloseProj", QStringLiteral("Close"), QStringLiteral("Close project"));
  SpBtnDeleteProj =
      ProjectButton("SpBtnDeleteProj", QStringLiteral("Delete"), QStringLiteral("Delete project"));
  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  for (QPushButton* b : {SpBtnOpenProj, SpBtnSaveProj, SpBtnCloseProj, SpBtnDeleteProj}) row->addWidget(b);
  into->insertLayout(0, row);
  PanelProj2->setToolTip(QStringLiteral("Save as ..."));
  PanelProj2->setCursor(Qt::PointingHandCursor);
  new TClickFilter(PanelProj2, [this] { PanelProj2Click(); });
  connect(SpBtnOpenProj, &QPushButton::clicked, this, Guarded([this](auto&&...) { SpBtnOpenProjClick(); }));
  connect(SpBtnSaveProj, &QPushButton::clicked, this, Guarded([this](auto&&...) { SpBtnSaveProjClick(); }));
  connect(SpBtnCloseProj, &QPushButton::clicked, this, Guarded([this](auto&&...) { SpBtnCloseProjClick(); }));
  connect(SpBtnDeleteProj, &QPushButton::clicked, this, Guarded([this](auto&&...) { SpBtnDeleteProjClick(); }));
}

void TFormMain::CheckCellUsed() {
  std::lock_guard lock(FCriticalSection);
  CellUsed = cantiva::CheckCellUsed(StrGrid);
}

namespace {

// A song whose grid holds no note counts as unchanged.
void NarrowProjChange(TFormMain& m) {
  if (!m.ProjChange) return;
  m.CheckCellUsed();
  m.ProjChange = m.CellUsed;
}

// The pending project open and close are given up.
void DropPendingProject(TFormMain& m) {
  m.sNewProjName.clear();
  m.WillOpenProj = false;
  m.WillCloseProj = false;
}

}  // namespace

// A project open that waited for playback or a recording to end: a song
// whose grid holds no note counts as unchanged and is closed without asking.
void TFormMain::OpenPendingProject() {
  if (ProjChange) {
    CheckCellUsed();
    ProjChange = CellUsed;
  }
  if (ProjChange)
    AskSaveChanges();
  else
    CloseProj();
}

void TFormMain::AskSaveChanges() {
  AskQuestion(SaveChangesQuestion(sProjName));
  if (DlgYes) {
    DlgYes = false;
    // The save completes the pending open or close.
    SpBtnSaveProjClick();
  } else if (DlgNo) {
    DlgNo = false;
    ProjChange = false;
    CloseProj();
  } else if (DlgCancel) {
    DlgCancel = false;
    DropPendingProject(*this);
  }
}

void TFormMain::CloseProj() {
  // The backing file goes with the song, so the next song neither plays it
  // nor is saved without it.
  if (FormAudio && Svc.playGraph &&
      (!Svc.playGraph->FilePlayer().FileName().isEmpty() ||
       !Svc.playGraph->OggPlayer().FileName().isEmpty()))
    FormAudio->SpBtnCloseAClick();
  sOrigFile.clear();
  {
    std::lock_guard lock(FCriticalSection);
    StrGrid.Reset();
  }
  sProjName.clear();
  LblProj->SetCaption(QStringLiteral("Project:"), QString());
  for (QComboBox* list : {CBoxDrumBeats, CBoxDrumBeat1, CBoxDrumBeat2}) list->setCurrentIndex(0);
  AllNotesOff();
  ResetKeys();
  ProgrBarSeqPlay->setValue(0);
  for (int ch = 1; ch <= 4; ++ch) {
    iChPan[ch] = 63;
    iChMod[ch] = 0;
  }
  // Each solo, then each mute, that is on is pressed, so its handler turns it off.
  if (FormAudio && FormAudio->SpBtnSoloA->ImageIndex() == TMixImage::SoloOn) FormAudio->SpBtnSoloAClick();
  for (int t = 1; t <= 12; ++t)
    if (SpBtnSolo[t]->ImageIndex() == TMixImage::SoloOn) SpBtnSolo1Click(t);
  if (FormAudio && FormAudio->SpBtnMuteA->ImageIndex() == TMixImage::MuteOn) FormAudio->SpBtnMuteAClick();
  for (int t = 1; t <= 12; ++t)
    if (SpBtnMute[t]->ImageIndex() == TMixImage::MuteOn) SpBtnMute1Click(t);
  if (FormAudio) {
    FormAudio->TrackBarAVol->setValue(2000);
    FormAudio->TrackBarAVolChange();
    FormAudio->TrackBarRecVol->setValue(2000);
    FormAudio->TrackBarRecVolChange();
  }
  for (int t = 1; t <= 12; ++t) {
    TrackBarVol[t]->setValue(-126);
    TrackBarVolChange(t);
  }
  SpBtnTrack[1]->setChecked(true);
  SpBtnTrack1Click(1);
  UpDownBPMDblClick();
  {
    std::lock_guard lock(FCriticalSection);
    RptTag = -1;
  }
  SpBtnRptClick();
  ProjChange = false;
  WillCloseProj = false;
  for (TColorBox* b : ColorBoxes()) b->SetColor(clLightGrey);
  if (WillOpenProj) ReadProjFile();
}

void TFormMain::SpBtnOpenProjClick() {
  NarrowProjChange(*this);
  QString name = Svc.prompts->OpenFile(QStringLiteral("Open project"), Svc.paths.ProjectDir,
                                       ProjectFileFilter);
  if (name.isEmpty()) return;
  name = WithProjectExtension(name);
  if (!QFileInfo(name).isFile()) {
    Svc.prompts->Message(TxtProjectNotExists);
    return;
  }
  WillOpenProj = true;
  sNewProjName = name;
  // Playback and recording end first; Stop, or the recording's finish, then
  // asks about the changes and opens the project.
  if (RecordingRunning() || TimerBPM->Enabled() || Paused)
    SpBtnStopClick();
  else if (ProjChange)
    AskSaveChanges();
  else
    CloseProj();
}

void TFormMain::SpBtnSaveProjClick() {
  if (sProjName.isEmpty())
    SaveProjAs();
  else
    WriteProjFile();
}

void TFormMain::PanelProj2Click() { SaveProjAs(); }

void TFormMain::SaveProjAs() {
  // Whatever waited for this save is given up, the program's close included.
  const auto dropAll = [this] {
    DropPendingProject(*this);
    WillCloseApp = false;
  };
  QString name = Svc.prompts->SaveFile(QStringLiteral("Save project as"), Svc.paths.ProjectDir,
                                       ProjectFileFilter, QString());
  if (name.isEmpty()) {
    dropAll();
    return;
  }
  name = WithProjectExtension(name);
  if (QFileInfo::exists(name)) {
    AskQuestion(ReplaceQuestion(name));
    if (DlgNo || DlgCancel) {
      DlgNo = DlgCancel = false;
      dropAll();
      return;
    }
    if (!DlgYes) return;
    DlgYes = false;
  }
  const QString previous = sProjName;
  sProjName = name;
  // A song that could not be written keeps the name it had.
  if (!WriteProjFile()) sProjName = previous;
}

void TFormMain::SpBtnCloseProjClick() {
  NarrowProjChange(*this);
  WillCloseProj = true;
  if (ProjChange)
    AskSaveChanges();
  else
    CloseProj();
}

void TFormMain::SpBtnDeleteProjClick() {
  if (sProjName.isEmpty()) {
    Svc.prompts->Message(TxtNoProjectLoaded);
    return;
  }
  AskQuestion(DeleteQuestion(sProjName));
  if (!DlgYes) {
    DlgNo = DlgCancel = false;
    return;
  }
  DlgYes = false;
  // The file goes first: a file that stays is reported, and the song keeps
  // its notes and its name, so nothing claims a deletion that did not happen.
  // A file that is already gone is skipped.
  const QString path = WithProjectExtension(sProjName);
  if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
    QFile file(path);
    if (!file.remove()) {
      Svc.prompts->Message(TxtProjectNotDeleted + file.errorString());
      return;
    }
  }
  ProjChange = false;
  SpBtnStopClick();
  CloseProj();
}

}  // namespace cantiva
