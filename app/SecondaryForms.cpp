/*
 * Builds the non-modal audio panel from two groups. The play group holds the backing file's name,
 * open and close buttons, an LED that also opens a file, mute, solo, the play position and the
 * volume. The record group holds the record file's name, a close button and the record volume.
 * Every widget signal reaches its handler through Guarded. The dialog filters events on both
 * volume sliders, so their key presses reach the KeyDown handlers before the slider sees them.
 */
#include "app/SecondaryForms.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/FormMain.h"
#include "app/Guard.h"
#include "app/MixerButton.h"
#include "app/Widgets.h"

namespace cantiva {

namespace {

// Vertical volume slider starting at 2000, whose level (10000 - 2000) x 0.0001 = 0.8 is the 80
// shown in the tooltip; a step of 200 and a page of 1000 are 2% and 10% of the range.
QSlider* VolumeSlider(const char* name) {
  auto* s = new QSlider(Qt::Vertical);
  s->setObjectName(QString::fromLatin1(name));
  // 0 at the top is full level; the wheel and PageUp move the handle up,
  // louder, as the panel's own Up key does.
  s->setRange(0, 10000);
  s->setValue(2000);
  s->setInvertedAppearance(true);
  s->setInvertedControls(true);
  s->setSingleStep(200);
  s->setPageStep(1000);
  s->setFixedHeight(90);
  s->setToolTip(QStringLiteral("80"));
  return s;
}

QPushButton* PanelButton(const char* name, const QString& caption, const QString& hint) {
  auto* b = new QPushButton(caption);
  b->setObjectName(QString::fromLatin1(name));
  b->setToolTip(hint);
  // NoFocus keeps keyboard focus where it was when the button is clicked.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

}  // namespace

// Parented to the main window, so Qt deletes it with the main window; non-modal, so the main
// window stays usable while the panel is open.
TFormAudio::TFormAudio(TFormMain* main) : QDialog(main), fMain(main) {
  setObjectName(QStringLiteral("FormAudio"));
  setWindowTitle(QStringLiteral("Audio"));
  setModal(false);

  auto* v = new QVBoxLayout(this);
  PanelAudioPlay = new QGroupBox(QStringLiteral("AudioPlaybackFile"));
  PanelAudioPlay->setObjectName(QStringLiteral("PanelAudioPlay"));
  auto* g = new QGridLayout(PanelAudioPlay);
  LblPlayFile = new QLabel;
  LblPlayFile->setObjectName(QStringLiteral("LblPlayFile"));
  LblPlayFile->setMinimumWidth(220);
  SpBtnOpenA = PanelButton("SpBtnOpenA", QStringLiteral("      Open"), QStringLiteral("Open audio"));
  LedAudio = new TLed;
  LedAudio->setObjectName(QStringLiteral("LedAudio"));
  SpBtnCloseA = PanelButton("SpBtnCloseA", QStringLiteral("Close"), QStringLiteral("Close audio"));
  TrackBarAVol = VolumeSlider("TrackBarAVol");
  TrackBarPlayPos = new QSlider(Qt::Horizontal);
  TrackBarPlayPos->setObjectName(QStringLiteral("TrackBarPlayPos"));
  // An empty range holds the handle at 0 until a file is loaded.
  TrackBarPlayPos->setRange(0, 0);
  // A click in the groove or Page Up/Down moves about a second; the file's
  // own rate sets it once a file is loaded.
  TrackBarPlayPos->setPageStep(48000);
  SpBtnMuteA = new TMixButton(TMixImage::MuteOff);
  SpBtnMuteA->setObjectName(QStringLiteral("SpBtnMuteA"));
  SpBtnMuteA->setToolTip(QStringLiteral("Mute"));
  SpBtnSoloA = new TMixButton(TMixImage::SoloOff);
  SpBtnSoloA->setObjectName(QStringLiteral("SpBtnSoloA"));
  SpBtnSoloA->setToolTip(QStringLiteral("Solo"));
  auto* open = new QHBoxLayout;
  open->addWidget(LedAudio);
  open->addWidget(SpBtnOpenA);
  open->addWidget(SpBtnCloseA);
  open->addStretch();
  g->addWidget(LblPlayFile, 0, 0, 1, 2);
  g->addLayout(open, 1, 0, 1, 2);
  g->addWidget(SpBtnMuteA, 2, 0);
  g->addWidget(SpBtnSoloA, 3, 0);
  g->addWidget(TrackBarPlayPos, 4, 0, 1, 2);
  // The volume slider spans all five rows of the third column, and column 1 takes the spare width.
  g->addWidget(TrackBarAVol, 0, 2, 5, 1);
  g->setColumnStretch(1, 1);
  v->addWidget(PanelAudioPlay);

  PanelAudioRec = new QGroupBox(QStringLiteral("AudioRecordFile"));
  PanelAudioRec->setObjectName(QStringLiteral("PanelAudioRec"));
  auto* r = new QGridLayout(PanelAudioRec);
  LblRec = new QLabel;
  LblRec->setObjectName(QStringLiteral("LblRec"));
  TrackBarRecVol = VolumeSlider("TrackBarRecVol");
  SpBtnCloseRec =
      PanelButton("SpBtnCloseRec", QStringLiteral("CloseRec"), QStringLiteral("Close audio"));
  r->addWidget(LblRec, 0, 0);
  r->addWidget(SpBtnCloseRec, 1, 0, Qt::AlignLeft);
  r->addWidget(TrackBarRecVol, 0, 1, 3, 1);
  r->setRowStretch(2, 1);
  r->setColumnStretch(0, 1);
  v->addWidget(PanelAudioRec);

  TrackBarAVol->installEventFilter(this);
  TrackBarRecVol->installEventFilter(this);
  connect(SpBtnOpenA, &QPushButton::clicked, this, Guarded([this] { SpBtnOpenAClick(); }));
  // TLed has no signal, only an OnClick callback, so it is given the open handler wrapped in
  // RunGuarded directly.
  LedAudio->OnClick = [this] { RunGuarded([this] { SpBtnOpenAClick(); }); };
  connect(SpBtnCloseA, &QPushButton::clicked, this, Guarded([this] { SpBtnCloseAClick(); }));
  connect(TrackBarAVol, &QSlider::valueChanged, this, Guarded([this] { TrackBarAVolChange(); }));
  connect(TrackBarRecVol, &QSlider::valueChanged, this,
          Guarded([this] { TrackBarRecVolChange(); }));
  connect(TrackBarPlayPos, &QSlider::valueChanged, this,
          Guarded([this] { TrackBarPlayPosChange(); }));
  connect(SpBtnMuteA, &QAbstractButton::clicked, this, Guarded([this] { SpBtnMuteAClick(); }));
  connect(SpBtnSoloA, &QAbstractButton::clicked, this, Guarded([this] { SpBtnSoloAClick(); }));
  connect(SpBtnCloseRec, &QPushButton::clicked, this, Guarded([this] { SpBtnCloseRecClick(); }));
}

// Only key presses are looked at, and only those on the two volume sliders. When the KeyDown
// handler reports the key as taken, returning true stops the slider from also stepping; every
// other event goes to QDialog's default.
bool TFormAudio::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    bool taken = false;
    RunGuarded([&] {
      if (watched == TrackBarAVol) taken = TrackBarAVolKeyDown(key);
      else if (watched == TrackBarRecVol) taken = TrackBarRecVolKeyDown(key);
    });
    if (taken) return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace cantiva
