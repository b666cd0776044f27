// Recording the audio input: the Rec button, the record settings' lists, and
// the start, finish and abandon of a record file on the record chain.
#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "app/FormMain.h"
#include "app/Guard.h"
#include "app/LevelGauge.h"
#include "app/SecondaryForms.h"
#include "midi/WaveTimer.h"

namespace cantiva {

namespace {

const QString kNoRecordDevice = QStringLiteral(
    "Audio record device could not be found. Please open the system's sound settings and "
    "select and enable some record device.");
const QString kInPlayer = QStringLiteral(
    "Record file is opened in the audio player. Cantiva is unable to overwrite the file.");

constexpr TRecordFormat kWave = TRecordFormat::Wave;
constexpr TRecordFormat kOgg = TRecordFormat::OggVorbis;

// "Name|*.a;*.b;" as the file dialog takes it: "Name (*.a *.b)".
QString DialogFilter(const QString& filter) {
  const int bar = filter.indexOf(QLatin1Char('|'));
  if (bar < 0) return filter;
  QStringList patterns = filter.mid(bar + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
  return filter.left(bar) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
         QStringLiteral(")");
}

QString MinutesSeconds(double seconds) {
  const qint64 s = qint64(seconds);
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// What the finish says when the file could not be written: the system's
// reason and how much the file keeps.
QString WriteFailedText(const QString& reason, double secondsKept) {
  return QStringLiteral("The record file could not be written: %1. The recording stopped early, after %2.")
      .arg(reason, MinutesSeconds(secondsKept));
}

// What the finish says when input did not reach the file; empty when all did.
QString LossText(double seconds) {
  if (seconds <= 0.0) return {};
  return QStringLiteral("The recording lost %1 ms of input")
      .arg(qint64(std::ceil(seconds * 1000.0 - 1e-9)));
}

template <class W>
W* RecNamed(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace

void TFormMain::BuildRecorder(QBoxLayout* buttons) {
  auto* v = new QVBoxLayout;
  SpBtnRec = RecNamed(new QPushButton(QStringLiteral("    Rec")), "SpBtnRec");
  SpBtnRec->setToolTip(QStringLiteral("Record"));
  SpBtnRec->setCheckable(true);
  ILLedRec = RecNamed(new TLed, "ILLedRec");
  v->addWidget(ILLedRec, 0, Qt::AlignHCenter);
  v->addWidget(SpBtnRec);
  buttons->addLayout(v);

  if (Svc.audio) {
    RecChain = std::make_unique<TRecordChain>(*Svc.audio);
    RecChain->SetSampleRate(int(iSampleRate));
    RecChain->SetBits(iBits);
    RecChain->SetGain(0.8);  // the record volume slider's start
    RecChain->OnMeterValueChange = [this](int ch, double value, double min, double max) {
      ALPPMRecMeterValueChange(ch, value, min, max);
    };
    RecMeterTimer = new QTimer(this);
    RecMeterTimer->setInterval(40);
    connect(RecMeterTimer, &QTimer::timeout, this, Guarded([this] {
              if (!RecChain) return;
              RecChain->DeliverReports();
              if (RecordingRunning() && RecChain->InputFailed()) RecordInputFailed();
              // A file that cannot be written ends the recording now, not at Stop.
              if (RecordingRunning() && RecChain->WriteFailed()) CloseRec();
              if (!RecChain->InputRunning() && RecChain->MeterSilent()) RecMeterTimer->stop();
            }));
  }

  connect(SpBtnRec, &QPushButton::clicked, this, Guarded([this] { SpBtnRecClick(); }));
  ILLedRec->OnClick = [this] { SpBtnRecClick(); };
}

// The first capture device until the settings choose one. The constructor
// calls it after building the window, by when PortAudio, starting on its own
// thread, has mostly finished.
void TFormMain::ChooseFirstCaptureDevice() {
  if (RecChain) RecChain->SetDeviceName(RecChain->CaptureDeviceNames().value(0));
}

void TFormMain::SetRecLabel(const QString& text) {
  if (!FormAudio) return;
  FormAudio->LblRec->setText(text);
  FormAudio->PanelAudioRec->update();
}

void TFormMain::ApplyRecLevel(double level) {
  if (RecChain) RecChain->SetGain(level);
}

bool TFormMain::RecordingRunning() const {
  return RecChain && (!RecChain->LoggerFileName(kWave).isEmpty() ||
                      !RecChain->LoggerFileName(kOgg).isEmpty());
}

void TFormMain::SpBtnRecClick() {
  // 1-2. Without a capture device nothing can be recorded.
  CBoxTest->clear();
  if (RecChain) CBoxTest->addItems(RecChain->CaptureDeviceNames());
  if (CBoxTest->count() == 0) {
    SaveRecDlgFileName.clear();
    sRecFileName.clear();
    if (RecChain) {
      RecChain->SetLoggerFileName(kWave, {});
      RecChain->SetLoggerFileName(kOgg, {});
    }
    SetRecLabel({});
    SpBtnRec->setChecked(false);
    ILLedRec->SetActive(false);
    Svc.prompts->Message(kNoRecordDevice);
    return;
  }
  // 3. A running recording goes on.
  if (RecordingRunning()) {
    Svc.prompts->Message(QStringLiteral("Recording in progress"));
    SpBtnRec->setChecked(true);
    ILLedRec->SetActive(true);
    return;
  }
  // 4. An armed recording is dropped.
  CloseRec();

  // 5-6. The record settings, then the file.
  if (ShowRecProperties) ShowRecProperties();
  if (PropCancel) {
    PropCancel = false;
    return;
  }
  SaveRecDlgFileName = Svc.prompts->SaveFile(QStringLiteral("Record file"), Svc.paths.ProjectDir,
                                             DialogFilter(SaveRecDlgFilter), {});
  if (SaveRecDlgFileName.isEmpty()) {
    CloseRec();
    return;
  }

  // 8. An existing file is replaced only when the user says so.
  const QString f = SaveRecDlgFileName;
  // 9. A name without an extension gets the format's; any other stays. A name
  // ending in a dot has none, and takes the extension after that dot.
  const QString named = !QFileInfo(f).suffix().isEmpty() ? f
                        : f.endsWith(QLatin1Char('.')) ? f + sRExt.mid(1)
                                                       : f + sRExt;
  if (QFileInfo::exists(f) || QFileInfo::exists(named)) {
    AskQuestion(QStringLiteral("Do you want to replace existing file ") + QFileInfo(f).fileName() +
                QStringLiteral("?"));
    if (!DlgYes) {
      DlgNo = false;
      DlgCancel = false;
      CloseRec();
      return;
    }
  }
  DlgYes = false;
  sRecFileName = named;

  // 10-11. Armed, with the rate and bits of the format.
  SetRecLabel(QFileInfo(sRecFileName).fileName());
  SpBtnRec->setChecked(true);
  CBoxSRateChange();
  Svc.waits->Wait(20);
  CBoxBitsChange();
  Svc.waits->Wait(20);

  // 12. While the song plays the recording starts at once.
  if (TimerBPM->Enabled()) {
    if (RecordFileInPlayer()) {
      Svc.prompts->Message(kInPlayer);
      CloseRec();
    } else {
      StartRecording();
    }
  }
}

void TFormMain::StartArmedRecording() {
  CBoxSRateChange();
  Svc.waits->Wait(20);
  CBoxBitsChange();
  Svc.waits->Wait(20);
  StartRecording();
}

void TFormMain::StartRecording() {
  if (!RecChain) return;
  TRecordChain& c = *RecChain;
  if (sRExt == QStringLiteral(".ogg")) {
    c.SetLoggerFileName(kWave, {});
    c.SetLoggerEnabled(kWave, false);
    c.SetLoggerFileName(kOgg, sRecFileName);
    c.SetCompressorEnabled(true);
    c.SetLoggerEnabled(kOgg, true);
    ILLedRec->SetActive(true);
  } else if (sRExt == QStringLiteral(".wav")) {
    c.SetLoggerFileName(kOgg, {});
    c.SetLoggerEnabled(kOgg, false);
    c.SetLoggerFileName(kWave, sRecFileName);
    c.SetCompressorEnabled(false);
    c.SetLoggerEnabled(kWave, true);
    ILLedRec->SetActive(true);
  }
  Svc.waits->Wait(50);
  QString error;
  if (!c.StartInput(error)) {
    // Nothing is recorded: the name is dropped as an armed one.
    c.SetLoggerFileName(kWave, {});
    c.SetLoggerFileName(kOgg, {});
    Svc.prompts->Message(QStringLiteral("The recording could not be started: ") + error);
    CloseRec();
    return;
  }
  Recording = true;
  if (RecMeterTimer) RecMeterTimer->start();
}

void TFormMain::CloseRec() {
  Recording = false;
  if (SaveRecDlgFileName.isEmpty()) {
    // Nothing was chosen; a file still being written is completed all the same.
    if (RecChain) {
      QString ignored;
      RecChain->DisableInput();
      RecChain->StopMixer();
      RecChain->CloseLogger(kOgg, ignored);
      RecChain->CloseLogger(kWave, ignored);
      RecChain->SetLoggerFileName(kWave, {});
      RecChain->SetLoggerFileName(kOgg, {});
    }
    ClosingRec = false;
    sRecFileName.clear();
    SetRecLabel({});
    SpBtnRec->setChecked(false);
    ILLedRec->SetActive(false);
    return;
  }
  if (!RecordingRunning()) {
    // An armed recording is dropped.
    ClosingRec = false;
    SaveRecDlgFileName.clear();
    sRecFileName.clear();
    SetRecLabel({});
    SpBtnRec->setChecked(false);
    ILLedRec->SetActive(false);
    CBoxSRateChange();
    Svc.waits->Wait(20);
    CBoxBitsChange();
    return;
  }
  if (sRExt != QStringLiteral(".wav") && sRExt != QStringLiteral(".ogg")) return;

  // The normal finish.
  TRecordChain& c = *RecChain;
  ClosingRec = true;
  c.DisableInput();
  c.StopMixer();
  QString error;
  for (TRecordFormat f : {kOgg, kWave}) {
    QString e;
    if (!c.LoggerFileName(f).isEmpty() && !c.CloseLogger(f, e)) error = e;
  }
  const QString failure = c.WriteFailure();
  const QString lost = LossText(c.SecondsLost());
  Svc.waits->Wait(50);
  c.SetLoggerEnabled(kWave, false);
  c.SetLoggerEnabled(kOgg, false);
  SaveRecDlgFileName.clear();
  sRecFileName.clear();
  c.SetLoggerFileName(kWave, {});
  c.SetLoggerFileName(kOgg, {});
  CBoxSRateChange();
  Svc.waits->Wait(20);
  CBoxBitsChange();
  Svc.waits->Wait(20);
  GaugeRecVol1->SetValue(0);
  GaugeRecVol2->SetValue(0);
  SetRecLabel({});
  ILLedRec->SetActive(false);
  SpBtnRec->setChecked(false);
  ClosingRec = false;
  if (!failure.isEmpty()) {
    // One message: the file's end says all, and what was lost before it.
    QString text = WriteFailedText(failure, c.SecondsWritten());
    if (!lost.isEmpty()) text += QLatin1Char(' ') + lost + QLatin1Char('.');
    Svc.prompts->Message(text);
  } else {
    if (!error.isEmpty())
      Svc.prompts->Message(QStringLiteral("The record file could not be completed: ") + error);
    // The file keeps what arrived; the user learns that it is not all.
    if (!lost.isEmpty()) Svc.prompts->Message(lost);
  }

  // What waited for the recording to end.
  if (WillCloseApp) SpBtnStopClick();
  if (WillOpenProj) OpenPendingProject();
  if (WillOpenA && FormAudio) FormAudio->SpBtnCloseAClick();
}

void TFormMain::RecordInputFailed() {
  CloseRec();
  Svc.prompts->Message(QStringLiteral("The record device failed: the recording stopped early, after %1.")
                           .arg(MinutesSeconds(RecChain->SecondsWritten())));
}

void TFormMain::AbandonRecording() {
  Recording = false;
  if (RecChain) {
    RecChain->DisableInput();
    RecChain->StopMixer();
    RecChain->SetLoggerEnabled(kOgg, false);
    RecChain->SetLoggerEnabled(kWave, false);
  }
  Svc.waits->Wait(50);
  if (QFileInfo::exists(sRecFileName)) QFile::remove(sRecFileName);
}

void TFormMain::FinishRecordingNow() {
  Recording = false;
  if (!RecChain || RecChain->WritingFile().isEmpty()) return;
  ClosingRec = true;
  RecChain->DisableInput();
  RecChain->StopMixer();
  for (TRecordFormat f : {kOgg, kWave}) {
    QString error;
    if (RecChain->CloseLogger(f, error)) continue;
    // No window is left to say it in: the terminal keeps the fact.
    const QString text = RecChain->WriteFailed()
                             ? WriteFailedText(RecChain->WriteFailure(), RecChain->SecondsWritten())
                             : QStringLiteral("The record file could not be completed: ") + error;
    std::fprintf(stderr, "cantiva: %s\n", qPrintable(text));
  }
  const QString lost = LossText(RecChain->SecondsLost());
  if (!lost.isEmpty()) std::fprintf(stderr, "cantiva: %s\n", qPrintable(lost));
}

void TFormMain::CBoxRecChange() {
  if (CBoxRec->currentIndex() >= 0) {
    if (!RecChain) return;
    RecChain->SetCompressorEnabled(false);
    RecChain->DisableInput();
    RecChain->StopMixer();
    RecChain->SetDeviceName(CBoxRec->currentText());
  } else if (!ChooseProp) {
    Svc.prompts->Message(kNoRecordDevice);
  }
}

// An Ogg file is recorded from 44100 Hz, 16-bit input while its name is set.
void TFormMain::CBoxSRateChange() {
  static constexpr uint32_t kRates[] = {11025, 44100, 48000, 96000};
  const int i = CBoxSRate->currentIndex();
  if (i >= 0 && i < 4) iSampleRate = kRates[i];
  const bool ogg = !sRecFileName.isEmpty() && sRExt != QStringLiteral(".wav");
  if (RecChain) RecChain->SetSampleRate(ogg ? 44100 : int(iSampleRate));
}

void TFormMain::CBoxBitsChange() {
  static constexpr uint8_t kBits[] = {8, 16, 24, 32};
  const int i = CBoxBits->currentIndex();
  if (i >= 0 && i < 4) iBits = kBits[i];
  const bool ogg = !sRecFileName.isEmpty() && sRExt != QStringLiteral(".wav");
  if (RecChain) RecChain->SetBits(ogg ? 16 : iBits);
}

}  // namespace cantiva
