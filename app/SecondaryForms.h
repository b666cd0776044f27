#pragma once
#include <QDialog>

#include "app/FormAbout.h"
#include "app/FormDlg.h"

class QSlider;

namespace cantiva {

class TFormMain;
class TMixButton;

// The audio panel.
class TFormAudio : public QDialog {
  Q_OBJECT
public:
  explicit TFormAudio(TFormMain* main);

  // The backing file's strip: volume (0 full level to 10000 silence), mute
  // and solo; the backing file is track 0 of the main window's mixer rules.
  QSlider* TrackBarAVol = nullptr;
  TMixButton* SpBtnMuteA = nullptr;
  TMixButton* SpBtnSoloA = nullptr;
  void TrackBarAVolChange();
  void SpBtnMuteAClick();
  void SpBtnSoloAClick();

private:
  TFormMain* fMain;
};

// The properties dialog; its creation tells the main window it is ready.
class TFormProp : public QDialog {
  Q_OBJECT
public:
  explicit TFormProp(TFormMain* main);
  void FormCreate();
  // The record format: WAV or Ogg Vorbis.
  void SpBtnWaveClick();
  void SpBtnOggClick();

private:
  TFormMain* fMain;
};

}  // namespace cantiva
