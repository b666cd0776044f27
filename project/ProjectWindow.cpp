#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

#include "app/FormMain.h"
#include "app/Widgets.h"
#include "app/MixerButton.h"
#include "app/SecondaryForms.h"
#include "project/ProjectFile.h"

namespace cantiva {

namespace {

// The song as the controls show it: the slider values, not the volumes that
// the fade lowers, and the mute and solo images.
TProjectData SongOnScreen(TFormMain& m) {
  TProjectData d;
  d.RootIndex = m.CBoxRoot1->currentIndex();
  d.Key = m.CBoxKey1->currentIndex();
  d.Width = m.SpinWidth1->value();
  d.Density = m.SpinDens1->value();
  d.Tempo = static_cast<float>(m.UpDownBPM->value());
  for (int t = 1; t <= 12; ++t) {
    d.TrackVol[t - 1] = m.TrackBarVol[t]->value();
    d.Solo[t - 1] = m.SpBtnSolo[t]->ImageIndex() == TMixImage::SoloOn;
    d.Mute[t - 1] = m.SpBtnMute[t]->ImageIndex() == TMixImage::MuteOn;
  }
  for (int t = 1; t <= 4; ++t) d.Instr[t - 1] = m.CBoxInstrTr[t]->currentIndex();
  for (int t = 5; t <= 12; ++t) d.DrumKey[t - 5] = m.CBoxDrum[t]->currentIndex();
  if (m.FormAudio) {
    d.AVol = m.FormAudio->TrackBarAVol->value();
    d.SoloA = m.FormAudio->SpBtnSoloA->ImageIndex() == TMixImage::SoloOn;
    d.MuteA = m.FormAudio->SpBtnMuteA->ImageIndex() == TMixImage::MuteOn;
  }
  d.BackingFile = m.sOrigFile;
  std::lock_guard lock(m.FCriticalSection);
  d.PlayLength = m.RptTag;
  for (int i = 0; i < 3; ++i) d.Roots[i] = m.Root[i + 2];
  d.Grid = m.StrGrid;
  return d;
}

QString ProjectCaption(const QString& path) {
  return QStringLiteral("Project: ") + QFileInfo(path).fileName();
}

}  // namespace

bool TFormMain::WriteProjFile() {
  const TTextWrite written = SaveProject(LBoxProj, SongOnScreen(*this), sProjName);
  if (!written.Ok) {
    // The old file is left as it was and the song stays changed. What waited
    // for the save is given up, as a Cancel gives it up: a close or an open
    // that went on later would leave without the song.
    sNewProjName.clear();
    WillOpenProj = false;
    WillCloseProj = false;
    WillCloseApp = false;
    Svc.prompts->Message(written.ErrorText);
    return false;
  }
  LblProj->SetCaption(ProjectCaption(sProjName), QFileInfo(sProjName).fileName());
  ProjChange = false;
  if (WillOpenProj || WillCloseProj) {
    WillCloseProj = false;
    CloseProj();
  }
  if (WillCloseApp) SpBtnStopClick();
  return true;
}

void TFormMain::ReadProjFile() {
  if (!WillOpenProj) return;
  const bool beat = LoadBeat;
  // Whatever the outcome, no load is pending afterwards.
  const auto endLoad = [this] {
    sNewProjName.clear();
    {
      std::lock_guard lock(FCriticalSection);
      SeqStop = false;
    }
    LoadBeat = false;
    WillOpenProj = false;
  };

  sNewAFile.clear();
  TLoadStatus status;
  QString error;
  TProjectData song;
  TBeatData drums;
  if (beat) {
    TBeatLoad r = LoadBeatFile(LBoxProj, sNewProjName);
    status = r.Status;
    error = r.ErrorText;
    drums = std::move(r.Data);
  } else {
    TProjectLoad r = LoadProject(LBoxProj, sNewProjName);
    status = r.Status;
    error = r.ErrorText;
    song = std::move(r.Data);
  }
  if (status != TLoadStatus::Loaded) {
    // Nothing of the file is applied. A beat that fails leaves the song as
    // changed as it was.
    if (status == TLoadStatus::Invalid && !beat) ProjChange = false;
    endLoad();
    Svc.prompts->Message(error);
    return;
  }

  // Through the controls, in the file's order, so their handlers run.
  if (!beat) {
    CBoxRoot1->setCurrentIndex(song.RootIndex);
    CBoxKey1->setCurrentIndex(song.Key);
    SpinWidth1->setValue(song.Width);
    SpinDens1->setValue(song.Density);
    {
      std::lock_guard lock(FCriticalSection);
      RptTag = song.PlayLength - 1;
    }
    SpBtnRptClick();
    if (FormAudio) FormAudio->TrackBarAVol->setValue(song.AVol);
    for (int t = 1; t <= 4; ++t) TrackBarVol[t]->setValue(song.TrackVol[t - 1]);
  }
  for (int t = 5; t <= 12; ++t)
    TrackBarVol[t]->setValue(beat ? drums.TrackVol[t - 5] : song.TrackVol[t - 1]);
  if (!beat)
    for (int t = 1; t <= 4; ++t) CBoxInstrTr[t]->setCurrentIndex(song.Instr[t - 1]);
  for (int t = 5; t <= 12; ++t)
    CBoxDrum[t]->setCurrentIndex(beat ? drums.DrumKey[t - 5] : song.DrumKey[t - 5]);

  if (!beat) {
    sNewAFile = song.BackingFile;
    QString ext;
    switch (CheckBackingFile(sNewAFile, ext)) {
      case TBackingCheck::None:
        break;
      case TBackingCheck::NotFound:
        Svc.prompts->Message(TxtAudioNotFound);
        break;
      case TBackingCheck::BadFormat:
        sExt1 = ext;
        Svc.prompts->Message(TxtInvalidAudioFormat);
        break;
      case TBackingCheck::Ok:
        sExt1 = ext;
        sNewExt1 = ext;
        WillOpenA = true;
        // Opens it; a file that fails is reported and the load goes on.
        if (FormAudio) FormAudio->SpBtnCloseAClick();
        break;
    }
  }

  {
    // The loaded tracks in one go, rows the file does not store as "0".
    std::lock_guard lock(FCriticalSection);
    for (int t = beat ? 5 : 1; t <= 12; ++t)
      StrGrid.SetColumn(t - 1, beat ? drums.Cells[t - 5] : song.Grid.Column(t - 1));
  }
  // Shown pressed only: the keyboard keeps the channel the instruments left.
  SpBtnTrack[1]->setChecked(true);

  if (beat) {
    ProjChange = true;
  } else {
    if (song.Tempo != 0) {
      UpDownBPM->setValue(song.Tempo);
      UpdateBPM();
    }
    sProjName = sNewProjName;
    LblProj->SetCaption(ProjectCaption(sProjName), QFileInfo(sProjName).fileName());
    ProjChange = false;
  }
  TimerOpen->SetEnabled(true);
  endLoad();
}

}  // namespace cantiva
