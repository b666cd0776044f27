#pragma once
#include <QDialog>

#include "app/FormAbout.h"
#include "app/FormDlg.h"
#include "app/FormProp.h"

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

}  // namespace cantiva
