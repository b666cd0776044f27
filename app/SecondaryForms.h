#pragma once
#include <QDialog>

#include "app/FormAbout.h"
#include "app/FormDlg.h"
#include "app/FormProp.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;

namespace cantiva {

class TFormMain;
class TMixButton;
class TLed;

// The audio panel: the backing file (open, close, volume, mute, solo, play
// position) and the record volume and record file.
class TFormAudio : public QDialog {
  Q_OBJECT
public:
  explicit TFormAudio(TFormMain* main);

  QGroupBox* PanelAudioPlay = nullptr;
  QLabel* LblPlayFile = nullptr;
  QPushButton* SpBtnOpenA = nullptr;
  TLed* LedAudio = nullptr;
  QPushButton* SpBtnCloseA = nullptr;
  // The backing file's strip: volume (0 full level to 10000 silence), mute
  // and solo; the backing file is track 0 of the main window's mixer rules.
  QSlider* TrackBarAVol = nullptr;
  TMixButton* SpBtnMuteA = nullptr;
  TMixButton* SpBtnSoloA = nullptr;
  // The play position in sample frames of the file.
  QSlider* TrackBarPlayPos = nullptr;

  QGroupBox* PanelAudioRec = nullptr;
  QLabel* LblRec = nullptr;
  QSlider* TrackBarRecVol = nullptr;
  QPushButton* SpBtnCloseRec = nullptr;
  // The record mixer's gain, (10000 - value) x 0.0001, for the recorder.
  double RecLevel = 0.8;

  // The open dialog's file name.
  QString OpenAudioDlgFileName;

  void SpBtnOpenAClick();
  void SpBtnCloseAClick();
  // Loads sOrigFile into its player and measures it with a short silent play.
  void ConvertToOpen();
  void TrackBarAVolChange();
  // The backing file's level as its slider, mute and the solos give it, and
  // what a new level applies besides AVol: the mixer, the hint.
  double BackingLevelNow() const;
  void BackingLevelShown();
  void TrackBarRecVolChange();
  // Up and Down on the sliders (Qt key codes); true when the key was taken.
  bool TrackBarAVolKeyDown(int key);
  bool TrackBarRecVolKeyDown(int key);
  void TrackBarPlayPosChange();
  // The program's own moves of the position slider (reports, resets); a
  // move by the user is measured from the last of them, not from where the
  // player has got to since.
  void ShowPlayPos(int value, int max = -1);
  void SpBtnMuteAClick();
  void SpBtnSoloAClick();
  void SpBtnCloseRecClick();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TFormMain* fMain;
  int64_t fShownPlayPos = 0;
};

}  // namespace cantiva
