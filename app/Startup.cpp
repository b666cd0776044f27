// The first showing's start-up steps and the start-up dialogue.
#include "app/Startup.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>

#include <sndfile.h>

#include "app/FormMain.h"
#include "app/PropFile.h"
#include "app/SecondaryForms.h"
#include "audio/MediaFile.h"
#include "project/DemoSource.h"
#include "project/ProjectCommands.h"

namespace cantiva {

QString DirectXVersion;

namespace {
bool sVersionPending = false;
}

void ReadDirectXVersion() {
  // The media libraries load beside the window's first showing; the version
  // is taken when the start-up dialogue first needs it.
  PreloadMediaLibrary();
  sVersionPending = true;
}

void AwaitDirectXVersion() {
  if (!sVersionPending) return;
  sVersionPending = false;
  // A library that cannot load, or reports no version, counts as missing.
  DirectXVersion = MediaLibraryVersion();
}

bool VorbisEncoderAvailable() {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  return sf_format_check(&info) != 0;
}

int CopyDemoProjects(const QString& appDir, const QString& projectDir) {
  int copied = 0;
  for (const QString& name : DemoNames()) {
    const QString file = name + QStringLiteral(".ctv");
    const QString from = appDir + QLatin1Char('/') + file;
    const QString to = projectDir + QLatin1Char('/') + file;
    // A file of that name may be the user's own changed demo: never replaced.
    if (QFileInfo::exists(to) || !QFileInfo(from).isFile()) continue;
    if (!QFile::copy(from, to)) continue;
    // An installed program folder is read-only; the user's copy must not be.
    QFile::setPermissions(to, QFile::permissions(to) | QFile::ReadOwner | QFile::WriteOwner);
    ++copied;
  }
  return copied;
}

QString DemoFolderText(const QString& projectDir) {
  return QStringLiteral("There are many demo files in the %1 directory! Please open a demo file "
                        "and click the Play button.")
      .arg(QDir::toNativeSeparators(projectDir));
}

void TFormMain::StartupSettings() {
  // 9. The settings file; a first run copies the demo projects the project
  // folder lacks.
  ReadPropSettings();
  if (ChooseProp) CopyDemoProjects(sAppDir, Svc.paths.ProjectDir);
  // 10.
  ApplyPropSettings();
  // 11-13.
  ReadDirectXVersion();
  UpdateBPM();
  ProjChange = false;
  // 14. Ogg Vorbis recording needs the encoder; the program runs without it.
  if (!VorbisEncoderAvailable()) Svc.prompts->Message(TxtCodecMissing);
  // 15.
  TimerMess->Tag = 0;
  TimerMess->SetEnabled(true);
}

void TFormMain::ExitNoDirectX() { EndFatally(TxtNoMediaFramework, false); }

void TFormMain::EndStartupDialogue() {
  TimerMess->SetEnabled(false);
  TimerMess->Tag = 0;
  TimerReady->SetEnabled(true);
}

void TFormMain::OpenStartupProject(const QString& name) {
  WillOpenProj = true;
  sNewProjName = name;
  CloseProj();
}

// One tick of the start-up dialogue. Modal boxes keep the ticks coming; DlgBox
// (and in state 1 the showing properties dialog) make those inner ticks idle.
void TFormMain::TimerMessTimer() {
  int& state = TimerMess->Tag;
  if (state == 0) AwaitDirectXVersion();
  if (state == 0 && DirectXVersion.isEmpty()) {
    TimerMess->SetEnabled(false);
    ExitNoDirectX();
  }
  if (state == 0) state = 1;

  if (state == 1 && ChooseProp && !FormProp->isVisible() && !DlgBox) {
    DlgBox = true;
    if (FrmPropReady) {
      FormProp->SpBtnWaveClick();
      Svc.prompts->Message(TxtSelectSettings);
      BtnPropClick();
      ChooseProp = false;
    }
    if (state == 1 && !FormProp->isVisible() && !TimerProp->Enabled()) {
      state = 2;
      DlgBox = false;
    }
  } else if (state == 1 && DlgBox && !ChooseProp && !FormProp->isVisible() && !TimerProp->Enabled()) {
    // The apply that the dialog's OK started has ended: the song comes after
    // the settings, so no apply step marks the opened project as changed.
    state = 2;
    DlgBox = false;
  } else if (state == 1 && !LoadDemo) {
    state = 2;
  }

  if (state == 2 && !DlgBox) {
    // The mixer: backing file and record volume, then tracks 2..12 and 1.
    FormAudio->TrackBarAVolChange();
    FormAudio->TrackBarRecVolChange();
    for (int track = 2; track <= 12; ++track) TrackBarVolChange(track);
    TrackBarVolChange(1);
    // Every channel set up; channel 1 last, so FChannel ends at 1.
    for (int ch = 16; ch >= 1; --ch) {
      SpinBoxCh->setValue(ch);
      DoChChange();
    }
    SpBtnStopClick();
    SpBtnStop->setChecked(true);
    ApplyPropFormat();

    if (LoadStartFile) {
      DlgBox = true;
      LoadStartFile = false;
      if (QFileInfo(sStrtFileName).isFile()) {
        OpenStartupProject(sStrtFileName);
        state = 3;
      } else {
        Svc.prompts->Message(TxtErrorLoadingProject);
        EndStartupDialogue();
      }
    } else if (LoadDemo) {
      DlgBox = true;
      Svc.prompts->Message(DemoFolderText(Svc.paths.ProjectDir));
      QString name = Svc.prompts->OpenFile(QStringLiteral("Open project"), Svc.paths.ProjectDir,
                                           ProjectFileFilter);
      if (name.isEmpty()) {
        EndStartupDialogue();
      } else {
        name = WithProjectExtension(name);
        if (QFileInfo(name).isFile())
          OpenStartupProject(name);
        else
          Svc.prompts->Message(TxtProjectNotExists);
        state = 3;
      }
    } else {
      EndStartupDialogue();
    }
  }
  if (state > 2) EndStartupDialogue();
  ProjChange = false;
}

void TFormMain::TimerReadyTimer() {
  TimerReady->SetEnabled(false);
  SpBtnSaveProj->setEnabled(true);
  SpBtnPlay->setEnabled(true);
  ILLedPlay->setEnabled(true);
  StartupDone = true;
}

}  // namespace cantiva
