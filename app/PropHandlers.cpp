// The main window's side of the settings file and the properties dialog:
// reading and applying at the first showing, writing, the Properties button
// and the apply steps that follow an OK.
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <functional>
#include <optional>

#include "app/FormMain.h"
#include "app/FormProp.h"
#include "app/Guard.h"
#include "midi/UnitBase.h"
#include "midi/WaveTimer.h"

namespace cantiva {

namespace {

// Sets a list's index without its change event, then runs its handler once,
// whether or not the index changed; no index leaves the list as it is and
// still runs the handler.
void SetIndexAndRun(QComboBox* list, std::optional<int> index, const std::function<void()>& handler) {
  if (index) {
    const QSignalBlocker block(list);
    list->setCurrentIndex(*index);
  }
  handler();
}

QStringList Items(const QComboBox* list) {
  QStringList l;
  for (int i = 0; i < list->count(); ++i) l << list->itemText(i);
  return l;
}

// Refills a list with device names, the first one chosen (-1 when none).
void Refill(QComboBox* list, const QStringList& names) {
  const QSignalBlocker block(list);
  list->clear();
  list->addItems(names);
  list->setCurrentIndex(names.isEmpty() ? -1 : 0);
}

}  // namespace

void TFormMain::BuildPropControls() {
  CBoxRec = new QComboBox(PanelTest);
  CBoxRec->setObjectName(QStringLiteral("CBoxRec"));
  CBoxSRate = new QComboBox(PanelTest);
  CBoxSRate->setObjectName(QStringLiteral("CBoxSRate"));
  CBoxSRate->addItems({QStringLiteral("11025"), QStringLiteral("44100"), QStringLiteral("48000"),
                       QStringLiteral("96000")});
  CBoxSRate->setCurrentIndex(2);
  CBoxBits = new QComboBox(PanelTest);
  CBoxBits->setObjectName(QStringLiteral("CBoxBits"));
  CBoxBits->addItems({QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("24"), QStringLiteral("32")});
  CBoxBits->setCurrentIndex(2);
  CBoxTest = new QComboBox(PanelTest);
  CBoxTest->setObjectName(QStringLiteral("CBoxTest"));
  connect(CBoxRec, &QComboBox::currentIndexChanged, this, Guarded([this] { CBoxRecChange(); }));
  connect(CBoxSRate, &QComboBox::currentIndexChanged, this, Guarded([this] { CBoxSRateChange(); }));
  connect(CBoxBits, &QComboBox::currentIndexChanged, this, Guarded([this] { CBoxBitsChange(); }));

  TimerProp = new TUiTimer(50, this);
  TimerProp->setObjectName(QStringLiteral("TimerProp"));
  TimerProp->OnTimer = [this] { TimerPropTimer(); };

  InstrumentGroups = {
      QStringLiteral("1-8 Piano"),        QStringLiteral("9-16 Percussion"),
      QStringLiteral("17-24 Organ"),      QStringLiteral("25-32 Guitar"),
      QStringLiteral("33-40 Bass"),       QStringLiteral("41-48 Strings"),
      QStringLiteral("49-56 Ensemble"),   QStringLiteral("57-64 Brass"),
      QStringLiteral("65-72 Reed"),       QStringLiteral("73-80 Pipe"),
      QStringLiteral("81-88 Synth Lead"), QStringLiteral("89-96 Synth Pad"),
      QStringLiteral("97-104 Synth Effects"), QStringLiteral("105-112 Ethnic"),
      QStringLiteral("113-120 Percussive"),   QStringLiteral("121-128 Sound Effects")};
}

void TFormMain::BuildPropButton(QBoxLayout* into) {
  BtnProp = new QPushButton(QStringLiteral("Properties"));
  BtnProp->setObjectName(QStringLiteral("BtnProp"));
  BtnProp->setToolTip(QStringLiteral("Properties"));
  BtnProp->setFocusPolicy(Qt::NoFocus);
  into->addWidget(BtnProp);
  connect(BtnProp, &QPushButton::clicked, this, Guarded([this] { BtnPropClick(); }));
}

void TFormMain::ListCaptureDevices() { Refill(CBoxRec, Svc.audio->CaptureDeviceNames()); }

void TFormMain::ReadPropSettings() {
  const TPropRead r = ReadPropFile(LBoxProp, Svc.paths);
  ChooseProp = r.FirstRun;
  LoadDemo = r.FirstRun;
}

void TFormMain::ApplyPropSettings() {
  const TPropSettings s = PropSettingsFromLines(LBoxProp.Lines());

  // 1. The MIDI output; a device that is gone leaves the first one. One that
  // fails to open is reported and the first one stays, so that the user can
  // choose again in Properties rather than never get past the start.
  if (const auto i = PropIndex(s.CBoxMOut, CBoxMOut->count())) {
    const int before = CBoxMOut->currentIndex();
    try {
      SetIndexAndRun(CBoxMOut, i, [this] { CBoxMOutChange(); });
    } catch (const EKvError& e) {
      {
        const QSignalBlocker block(CBoxMOut);
        CBoxMOut->setCurrentIndex(before);
      }
      Svc.prompts->Message(e.Message());
    }
  }

  // 2. The MIDI inputs that are there; one that fails to open is reported
  // and stays closed.
  bool anyInput = false;
  for (int k = 1; k <= 10; ++k) anyInput |= !CheckBoxMIn[k]->text().isEmpty();
  if (anyInput) {
    for (int k = 1; k <= 10; ++k)
      if (s.CheckBoxMIn[k] && !CheckBoxMIn[k]->text().isEmpty()) CheckBoxMIn[k]->setChecked(true);
    ApplyMidiInSelection([this](int box, const EKvError& e) {
      CheckBoxMIn[box]->setChecked(false);
      Svc.prompts->Message(e.Message());
    });
  }

  // 3. Instruments, track 1 last so it ends selected.
  for (const int track : {2, 3, 4, 1})
    if (const auto i = PropIndex(s.CBoxInstrTr[track], 128)) CBoxInstrTr[track]->setCurrentIndex(*i);

  // 4, 5. Record rate and bits; the audio graph settles in between.
  SetIndexAndRun(CBoxSRate, PropIndex(s.CBoxSRate, CBoxSRate->count()), [this] { CBoxSRateChange(); });
  Svc.waits->Wait(20);
  SetIndexAndRun(CBoxBits, PropIndex(s.CBoxBits, CBoxBits->count()), [this] { CBoxBitsChange(); });

  // 6, 7. Devices: one that is gone since the last run leaves the first.
  SetIndexAndRun(CBoxPlay, TakePropDeviceLine(LBoxProp, PropLinePlay, CBoxPlay->count()),
                 [this] { CBoxPlayChange(); });
  SetIndexAndRun(CBoxRec, TakePropDeviceLine(LBoxProp, PropLineRec, CBoxRec->count()),
                 [this] { CBoxRecChange(); });

  // 8. The drum keys as the lists show them.
  for (int track = 5; track <= 12; ++track) CBoxDrum5Change(track);

  // 9. The window style.
  if (const auto i = PropIndex(s.CBoxStyle, CBoxStyle->count())) CBoxStyle->setCurrentIndex(*i);
}

void TFormMain::ApplyPropFormat() {
  const bool wave = LBoxProp.Count() > PropLineFormat && LBoxProp.Line(PropLineFormat) == u"0"_qs;
  if (wave)
    FormProp->SpBtnWaveClick();
  else
    FormProp->SpBtnOggClick();
}

TPropSettings TFormMain::PropSettings() const {
  TPropSettings s;
  for (int k = 1; k <= 10; ++k) s.CheckBoxMIn[k] = CheckBoxMIn[k]->isChecked();
  s.CBoxMOut = CBoxMOut->currentIndex();
  for (int t = 1; t <= 4; ++t) s.CBoxInstrTr[t] = CBoxInstrTr[t]->currentIndex();
  s.SpinBoxCh = SpinBoxCh->value();
  s.CBoxSRate = CBoxSRate->currentIndex();
  s.CBoxBits = CBoxBits->currentIndex();
  s.SpBtnWave = FormProp && FormProp->SpBtnWave->isChecked();
  s.CBoxPlay = CBoxPlay->currentIndex();
  s.CBoxRec = CBoxRec->currentIndex();
  s.CBoxStyle = CBoxStyle->currentIndex();
  s.Maximized = isMaximized();
  return s;
}

void TFormMain::WritePropFile() {
  const TPropWrite w = SavePropFile(LBoxProp, PropSettings(), Svc.paths);
  if (w.Status == TPropWriteStatus::Failed)
    Svc.prompts->Message(QStringLiteral("The settings could not be saved: %1").arg(w.ErrorText));
  // Playback stopped for an apply resumes, but never while the program closes.
  if (PropPlaying) {
    PropPlaying = false;
    if (!WillCloseApp) SpBtnPlayClick();
  }
}

void TFormMain::BtnPropClick() {
  // 1. Without a playback device the program cannot start. Once it runs, an
  // empty list is a sound server that is down: the song, the chosen device
  // and the settings stay, the engine plays on it again once it answers, and
  // the dialog still serves the rest.
  const QStringList play = Svc.audio->PlaybackDeviceNames();
  Refill(CBoxTest, play);
  if (play.isEmpty() && fFirstShowing) {
    Refill(CBoxPlay, {});
    CBoxPlayChange();
    return;
  }
  if (play.isEmpty()) {
    Svc.prompts->Message(TxtNoDeviceAnswers);
  } else if (Items(CBoxPlay) != play) {
    // 2. A changed playback list is taken afresh, its first device chosen.
    Refill(CBoxPlay, play);
    CBoxPlayChange();
  }
  // 3. The capture list likewise, and always on a first run.
  const QStringList rec = Svc.audio->CaptureDeviceNames();
  Refill(CBoxTest, rec);
  const bool firstRun = ChooseProp;
  ChooseProp = false;
  if (Items(CBoxRec) != rec || firstRun) {
    Refill(CBoxRec, rec);
    CBoxRecChange();
  }
  // 4.
  FormProp->ShowModal();
}

void TFormMain::PropertiesOK() {
  AllNotesOff();
  ResetKeys();
  if (TimerBPM->Enabled()) {
    // Stop enables TimerProp once it is done.
    PropPlaying = true;
    PropOKStop = true;
    SpBtnStopClick();
  } else {
    TimerProp->SetEnabled(true);
  }
}

void TFormMain::TimerPropTimer() { RunPropStep(++TimerProp->Tag); }

void TFormMain::RunPropStep(int step) {
  const TFormProp& d = *FormProp;
  // A list already at the dialog's index runs its handler; otherwise the
  // change of index does.
  const auto takeOver = [](QComboBox* list, const QComboBox* from, const std::function<void()>& handler) {
    SetIndexAndRun(list, from->currentIndex(), handler);
  };
  switch (step) {
    case 1: {
      takeOver(CBoxMOut, d.CBoxMOut, [this] { CBoxMOutChange(); });
      const int c = SpinBoxCh->value();
      for (int n = 4; n >= 1; --n) {
        SpinBoxCh->setValue(n);
        DoChChange();
      }
      if (c >= 1 && c <= 4) CBoxInstrTr1Change(c);
      // Channel select keeps every channel on program 0 until it goes off.
      bool chSelect;
      {
        std::lock_guard lock(FCriticalSection);
        chSelect = ChSelectTag == 1;
      }
      if (chSelect) SendChSelectPrograms();
      break;
    }
    case 2:
      for (int k = 1; k <= 10; ++k) {
        const bool present = !d.CheckBoxMIn[k]->text().isEmpty();
        CheckBoxMIn[k]->setText(present ? d.CheckBoxMIn[k]->text() : QString());
        CheckBoxMIn[k]->setChecked(present && d.CheckBoxMIn[k]->isChecked());
        CheckBoxMIn[k]->setVisible(present);
      }
      ApplyMidiInSelection();
      break;
    case 3:
      takeOver(CBoxPlay, d.CBoxPlay, [this] { CBoxPlayChange(); });
      break;
    case 4:
      takeOver(CBoxRec, d.CBoxRec, [this] { CBoxRecChange(); });
      break;
    case 5:
      takeOver(CBoxSRate, d.CBoxSRate, [this] { CBoxSRateChange(); });
      break;
    case 6:
      takeOver(CBoxBits, d.CBoxBits, [this] { CBoxBitsChange(); });
      break;
    default:
      // The timer is off before the file is written, which may press Play.
      TimerProp->Tag = 0;
      TimerProp->SetEnabled(false);
      WritePropFile();
      break;
  }
}

void TFormMain::FinishPropApply() {
  if (!TimerProp->Enabled()) return;
  // The steps that the user's OK still owes run now, one after the other;
  // the file is left to the caller, and a stopped song stays stopped.
  TimerProp->SetEnabled(false);
  try {
    while (TimerProp->Tag < 6) RunPropStep(++TimerProp->Tag);
  } catch (...) {
    HaltPropApply();
    throw;
  }
  HaltPropApply();
}

void TFormMain::HaltPropApply() {
  TimerProp->SetEnabled(false);
  TimerProp->Tag = 0;
  // Playback stopped for the apply stays stopped.
  PropPlaying = false;
}

}  // namespace cantiva
