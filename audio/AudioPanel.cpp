// The audio panel's backing file and the main window's side of the play
// graph: player reports, the playback device and the level meters.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <climits>

#include "app/FormMain.h"
#include "app/Guard.h"
#include "app/LevelGauge.h"
#include "app/MixerRules.h"
#include "app/SecondaryForms.h"
#include "app/Widgets.h"
#include "audio/AudioEngine.h"
#include "audio/PlayGraph.h"
#include "midi/WaveTimer.h"
#include "platform/Numeric.h"
#include "project/ProjectFile.h"

namespace cantiva {

namespace {

const QString TxtInvalidFormat = QStringLiteral("The selected file has an invalid file format.");
const QString TxtTooShort = QStringLiteral("Audio file is too short");
const QString TxtNotExists = QStringLiteral("File name not exists!");

}  // namespace

const QString TxtNoDeviceAnswers = QStringLiteral(
    "No audio playback device answers. The sound comes back by itself as soon as the chosen device "
    "answers again.");

namespace {

// A file shorter than this many frames (about 1.13 s at 44100 Hz), or an
// Ogg file of fewer packets, is refused as a backing file.
constexpr int64_t MinFileFrames = 50000;
constexpr uint32_t MinOggLastPacket = 50;
// Progress reports move the slider within this many frames of the play
// position; only a larger move seeks.
constexpr int64_t SeekTolerance = 800;

int SliderInt(int64_t v) { return int(std::clamp<int64_t>(v, 0, INT_MAX)); }

}  // namespace

// --- Main window ------------------------------------------------------------

void TFormMain::SpBtnAudioClick() {
  FormAudio->show();
  FormAudio->raise();
  FormAudio->activateWindow();
}

void TFormMain::ResetAudioDisplays(bool withRecord) {
  if (FormAudio) FormAudio->ShowPlayPos(0);
  GaugeAVol1->SetValue(0);
  GaugeAVol2->SetValue(0);
  if (withRecord) {
    GaugeRecVol1->SetValue(0);
    GaugeRecVol2->SetValue(0);
  }
}

void TFormMain::WireAudioGraph() {
  TPlayGraph* g = Svc.playGraph;
  if (!g) return;
  // The graph's reports arrive from its own Qt timer: each goes through the
  // guard as a handler does.
  g->FilePlayer().OnProgress = [this](int64_t s, int64_t e, int64_t c) {
    RunGuarded([&] { ALDSAudioPlayerProgress(s, e, c); });
  };
  g->FilePlayer().OnStop = [this] { RunGuarded([this] { ALDSAudioPlayerStop(); }); };
  g->OggPlayer().OnProgress = [this](int64_t s, int64_t e, int64_t c) {
    RunGuarded([&] { ALOggPlayerProgress(s, e, c); });
  };
  g->OggPlayer().OnStop = [this] { RunGuarded([this] { ALOggPlayerStop(); }); };
  for (TBackingPlayer* p : {&g->FilePlayer(), &g->OggPlayer()})
    p->OnError = [this](const QString& error) { RunGuarded([&] { BackingFileFailed(error); }); };
  g->OnPlayMeterValueChange = [this](int channel, double value, double min, double max) {
    RunGuarded([&] { ALPPMPlayMeterValueChange(channel, value, min, max); });
  };
  WireOutputLoss();
}

void TFormMain::WireOutputLoss() {
  // The engine tells a lost output on its own thread.
  if (Svc.engine) Svc.engine->SetOnLost([this](const QString& why) { Post([this, why] { SoundOutputLost(why); }); });
}

void TFormMain::UnwireAudioGraph() {
  if (Svc.engine) Svc.engine->SetOnLost(nullptr);
  TPlayGraph* g = Svc.playGraph;
  if (!g) return;
  for (TBackingPlayer* p : {&g->FilePlayer(), &g->OggPlayer()}) {
    p->OnProgress = nullptr;
    p->OnStop = nullptr;
    p->OnError = nullptr;
  }
  g->OnPlayMeterValueChange = nullptr;
}

void TFormMain::ApplyAVol() {
  if (!Svc.playGraph) return;
  Svc.playGraph->SetCoefficient(TPlayGraph::kFileInput, AVol);
  Svc.playGraph->SetCoefficient(TPlayGraph::kOggInput, AVol);
}

void TFormMain::BackingFileFailed(const QString& error) {
  Svc.prompts->Message(UnloadFailedBackingFile(error));
}

QString TFormMain::UnloadFailedBackingFile(const QString& error) {
  // The file cannot be played: unload it, so nothing is left half-open
  // while the box is up, and say why; a song that plays goes on without it.
  const QString name = QFileInfo(sOrigFile).fileName();
  WillOpenA = false;
  if (FormAudio) FormAudio->SpBtnCloseAClick();
  return name.isEmpty() ? error : name + QStringLiteral(": ") + error;
}

void TFormMain::ALDSAudioPlayerProgress(int64_t, int64_t endSample, int64_t currentSample) {
  if (!FormAudio) return;
  FormAudio->ShowPlayPos(SliderInt(currentSample), SliderInt(endSample));
}

void TFormMain::ALOggPlayerProgress(int64_t, int64_t endSample, int64_t currentSample) {
  if (FormAudio) {
    FormAudio->ShowPlayPos(PlayingA || Paused ? SliderInt(currentSample) : 0, SliderInt(endSample));
  }
  iOggCurSamp = currentSample;
  iOggSampCnt = static_cast<uint32_t>(endSample);
  // The last packets carry no sound worth waiting for.
  if ((PlayingA || Paused) && currentSample == endSample - 2 && Svc.playGraph)
    Svc.playGraph->OggPlayer().Stop();
}

void TFormMain::ALDSAudioPlayerStop() {
  if (!PlayingA) return;
  PlayingA = false;
  if (Svc.playGraph) {
    TBackingPlayer& p = Svc.playGraph->FilePlayer();
    p.Close();
    p.SetCurrentSample(0);
  }
  ResetAudioDisplays(false);
}

void TFormMain::ALOggPlayerStop() {
  if (!PlayingA) return;
  PlayingA = false;
  if (Svc.playGraph) Svc.playGraph->OggPlayer().Close();
  iOggCurSamp = 0;
  ResetAudioDisplays(false);
}

void TFormMain::CBoxPlayChange() {
  const int index = CBoxPlay->currentIndex();
  if (index < 0 && !fFirstShowing) {
    // Later on an empty list means a sound server that is down: the choice
    // and the settings stay, and the engine plays on it again once it answers.
    Svc.prompts->Message(TxtNoDeviceAnswers);
    return;
  }
  if (index < 0) {
    // The start-up dialogue may be what asked: it must not tick under the message.
    TimerMess->SetEnabled(false);
    // The next start is a first run.
    QFile::remove(Svc.paths.SettingsFile());
    hide();
    EndFatally(QStringLiteral(
                   "Audio playback device could not be found. Please open the system's sound "
                   "settings and select and enable some playback device."),
               false);
  }
  const QString device = CBoxPlay->itemText(index);
  // The first showing applies the choice made at creation again, twice (its
  // first step and the settings): a device already open on it stays open.
  // Every other call, the properties dialog's among them, reopens.
  const bool open = Svc.playGraph ? Svc.playGraph->OutputOpen() && Svc.playGraph->OutputDeviceName() == device
                                  : Svc.engine && Svc.engine->IsOpen() && Svc.engine->DeviceName() == device;
  if (fFirstShowing && open) return;
  // A device that is being tried again since its loss, which was told, is
  // not told again when it still does not open.
  const bool told = Svc.engine && Svc.engine->RetriesLost(device);
  QString error;
  bool ok = true;
  if (Svc.playGraph)
    ok = Svc.playGraph->OpenOutput(device, error);
  else if (Svc.engine)
    ok = Svc.engine->Open(device, error);
  if (!ok && !told)
    Svc.prompts->Message(QStringLiteral("Audio playback device could not be opened: %1").arg(error));
}

void TFormMain::ALPPMPlayMeterValueChange(int channel, double value, double, double max) {
  TLevelGauge* g = channel == 0 ? GaugeAVol1 : GaugeAVol2;
  g->SetMax(int(Nearest(max)));
  g->SetValue(int(Nearest(value)));
}

void TFormMain::ALPPMRecMeterValueChange(int channel, double value, double, double max) {
  // An armed recording that has not started leaves the gauges still.
  if (!Recording) return;
  TLevelGauge* g = channel == 0 ? GaugeRecVol1 : GaugeRecVol2;
  g->SetMax(int(Nearest(max)));
  g->SetValue(int(Nearest(value)));
}

// --- Audio panel ------------------------------------------------------------

void TFormAudio::SpBtnOpenAClick() {
  OpenAudioDlgFileName.clear();
  if (fMain->Svc.audio->PlaybackDeviceNames().isEmpty() || fMain->CBoxPlay->currentIndex() < 0) {
    // Choosing a playback device comes first.
    fMain->BtnPropClick();
    return;
  }
  const QString folder = fMain->sOrigFile.isEmpty() ? fMain->Svc.paths.ProjectDir
                                                    : QFileInfo(fMain->sOrigFile).absolutePath();
  const QString file = fMain->Svc.prompts->OpenFile(
      QStringLiteral("Open audio"), folder,
      QStringLiteral("Audio file (*.wav *.wave *.ogg *.wma *.mp3)"));
  if (file.isEmpty()) return;
  OpenAudioDlgFileName = file;
  QString ext;
  const TBackingCheck check = CheckBackingFile(file, ext);
  if (check == TBackingCheck::NotFound) {
    OpenAudioDlgFileName.clear();
    fMain->Svc.prompts->Message(TxtNotExists);
    return;
  }
  if (check != TBackingCheck::Ok) {
    OpenAudioDlgFileName.clear();
    fMain->Svc.prompts->Message(TxtInvalidFormat);
    return;
  }
  fMain->sNewAFile = file;
  fMain->sNewExt1 = ext;
  fMain->WillOpenA = true;
  // A new backing file never starts in the middle of a play: Stop opens it.
  if (fMain->Playing() || fMain->Paused)
    fMain->SpBtnStopClick();
  else
    SpBtnCloseAClick();
}

void TFormAudio::SpBtnCloseAClick() {
  TMainState& s = *fMain;
  if (TPlayGraph* g = fMain->Svc.playGraph) {
    g->FilePlayer().SetEnabled(false);
    g->OggPlayer().SetEnabled(false);
    g->SetSwitch(TPlayGraph::kFileInput, false);
    g->SetSwitch(TPlayGraph::kOggInput, false);
    g->Flush();
  }
  s.iOggCurSamp = 0;
  s.iOggSampCnt = 0;
  if (TPlayGraph* g = fMain->Svc.playGraph) {
    g->FilePlayer().Close();
    g->OggPlayer().Close();
    g->FilePlayer().SetFileName(QString());
    g->OggPlayer().SetFileName(QString());
  }
  LedAudio->SetActive(false);
  fMain->GaugeAVol1->SetValue(0);
  fMain->GaugeAVol2->SetValue(0);
  OpenAudioDlgFileName.clear();
  s.sOrigFile.clear();
  s.sExt1.clear();
  LblPlayFile->clear();
  ShowPlayPos(0);
  if (s.WillOpenA) {
    s.WillOpenA = false;
    s.sOrigFile = s.sNewAFile;
    s.sExt1 = s.sNewExt1;
    s.sNewAFile.clear();
    s.sNewExt1.clear();
    ConvertToOpen();
  }
  s.ProjChange = true;
}

void TFormAudio::ConvertToOpen() {
  TMainState& s = *fMain;
  const std::optional<TBackingKind> kind = BackingKindFor(s.sExt1);
  if (!kind) {
    fMain->Svc.prompts->Message(TxtInvalidFormat);
    s.WillOpenA = false;
    SpBtnCloseAClick();
    return;
  }
  TPlayGraph* g = fMain->Svc.playGraph;
  if (!g) return;
  TBackingPlayer& player = g->Player(*kind);
  // The measuring play: the switches stay off, so nothing is heard.
  player.SetFileName(s.sOrigFile);
  QString error;
  bool ok = player.Open(error);
  if (ok) {
    if (*kind == TBackingKind::File)
      player.SetCurrentSample(1);
    else
      s.iOggCurSamp = 0;
    ok = player.Start(error);
  }
  if (!ok) {
    fMain->BackingFileFailed(error);
    return;
  }
  s.PlayingA = true;
  if (*kind == TBackingKind::File) TrackBarPlayPos->setPageStep(std::max(1, player.FileRate()));
  LblPlayFile->setText(QFileInfo(s.sOrigFile).fileName());
  fMain->Svc.waits->Wait(200);
  if (*kind == TBackingKind::File)
    fMain->ALDSAudioPlayerStop();
  else
    fMain->ALOggPlayerStop();
  s.PlayingA = false;
  LedAudio->SetActive(true);
  const bool tooShort = *kind == TBackingKind::File ? player.SamplesCount() < MinFileFrames
                                                    : s.iOggSampCnt < MinOggLastPacket;
  if (tooShort) {
    fMain->Svc.prompts->Message(TxtTooShort);
    SpBtnCloseAClick();
  }
  g->FilePlayer().SetCurrentTime(0);
  s.iOggCurSamp = 0;
  fMain->TimerClock->Tag = 0;
  s.WillOpenA = false;
  s.ProjChange = true;
}

void TFormAudio::TrackBarRecVolChange() {
  const double value = TrackBarRecVol->value();
  RecLevel = BackingLevel(value);
  fMain->ApplyRecLevel(RecLevel);
  TrackBarRecVol->setToolTip(BackingLevelHint(value));
}

namespace {

// Up makes louder (a lower value), Down quieter; the change runs the
// slider's change handler.
bool VolumeKey(QSlider* slider, int key) {
  if (key == Qt::Key_Up) {
    slider->setValue(slider->value() - 200);
    return true;
  }
  if (key == Qt::Key_Down) {
    slider->setValue(slider->value() + 200);
    return true;
  }
  return false;
}

}  // namespace

bool TFormAudio::TrackBarAVolKeyDown(int key) { return VolumeKey(TrackBarAVol, key); }

bool TFormAudio::TrackBarRecVolKeyDown(int key) { return VolumeKey(TrackBarRecVol, key); }

void TFormAudio::TrackBarPlayPosChange() {
  TPlayGraph* g = fMain->Svc.playGraph;
  if (!g) return;
  // An Ogg file cannot be moved.
  if (g->OggPlayer().Paused()) ShowPlayPos(SliderInt(fMain->iOggCurSamp));
  TBackingPlayer& file = g->FilePlayer();
  if (file.FileName().isEmpty()) return;
  // Measured from the position last shown: the player has played on since
  // it was reported, and a small move must not pull it back.
  const int64_t value = TrackBarPlayPos->value();
  if (value < fShownPlayPos - SeekTolerance || value > fShownPlayPos + SeekTolerance) {
    fShownPlayPos = value;
    file.SetCurrentSample(value);
    g->Flush();
  }
}

void TFormAudio::ShowPlayPos(int value, int max) {
  fShownPlayPos = value;
  if (max >= 0) TrackBarPlayPos->setMaximum(max);
  TrackBarPlayPos->setValue(value);
}

void TFormAudio::SpBtnCloseRecClick() { fMain->CloseRec(); }

}  // namespace cantiva
