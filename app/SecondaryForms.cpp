#include "app/SecondaryForms.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QSlider>
#include <QVBoxLayout>

#include "app/FormMain.h"
#include "app/Guard.h"
#include "app/MixerButton.h"

namespace cantiva {

TFormAudio::TFormAudio(TFormMain* main) : QDialog(main), fMain(main) {
  setObjectName(QStringLiteral("FormAudio"));
  setWindowTitle(QStringLiteral("Audio"));

  auto* v = new QVBoxLayout(this);
  auto* play = new QGroupBox(QStringLiteral("AudioPlaybackFile"));
  play->setObjectName(QStringLiteral("PanelAudioPlay"));
  auto* g = new QGridLayout(play);
  TrackBarAVol = new QSlider(Qt::Vertical);
  TrackBarAVol->setObjectName(QStringLiteral("TrackBarAVol"));
  // 0 at the top is full level.
  TrackBarAVol->setRange(0, 10000);
  TrackBarAVol->setValue(2000);
  TrackBarAVol->setInvertedAppearance(true);
  TrackBarAVol->setSingleStep(200);
  TrackBarAVol->setPageStep(1000);
  TrackBarAVol->setFixedHeight(90);
  TrackBarAVol->setToolTip(QStringLiteral("80"));
  SpBtnMuteA = new TMixButton(TMixImage::MuteOff);
  SpBtnMuteA->setObjectName(QStringLiteral("SpBtnMuteA"));
  SpBtnMuteA->setToolTip(QStringLiteral("Mute"));
  SpBtnSoloA = new TMixButton(TMixImage::SoloOff);
  SpBtnSoloA->setObjectName(QStringLiteral("SpBtnSoloA"));
  SpBtnSoloA->setToolTip(QStringLiteral("Solo"));
  g->addWidget(SpBtnMuteA, 0, 0);
  g->addWidget(SpBtnSoloA, 1, 0);
  g->addWidget(TrackBarAVol, 0, 1, 3, 1);
  g->setRowStretch(2, 1);
  v->addWidget(play);

  connect(TrackBarAVol, &QSlider::valueChanged, this, Guarded([this] { TrackBarAVolChange(); }));
  connect(SpBtnMuteA, &QAbstractButton::clicked, this, Guarded([this] { SpBtnMuteAClick(); }));
  connect(SpBtnSoloA, &QAbstractButton::clicked, this, Guarded([this] { SpBtnSoloAClick(); }));
}

TFormProp::TFormProp(TFormMain* main) : QDialog(main), fMain(main) {
  setObjectName(QStringLiteral("FormProp"));
  setWindowTitle(QStringLiteral("Properties"));
  FormCreate();
}

void TFormProp::FormCreate() { fMain->FrmPropReady = true; }

TFormAbout::TFormAbout(TFormMain* main) : QDialog(main) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("About"));
}

TFormDlg::TFormDlg(TFormMain* main) : QDialog(main) {
  setObjectName(QStringLiteral("FormDlg"));
  setWindowTitle(QStringLiteral("Cantiva dialog"));
}

}  // namespace cantiva
