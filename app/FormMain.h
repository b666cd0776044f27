#pragma once
#include <QMainWindow>
#include <array>

#include "app/MainState.h"
#include "app/Widgets.h"
#include "platform/Services.h"

class QComboBox;
class QSpinBox;
class QPushButton;
class QLabel;
class QGroupBox;

namespace cantiva {

class TFormAudio;
class TFormProp;
class TFormAbout;
class TFormDlg;

// The main window. Its state lives in TMainState; the controls below carry the
// system's names. Handlers of each subsystem are defined in that subsystem's
// folder.
class TFormMain : public QMainWindow, public TMainState {
  Q_OBJECT
public:
  explicit TFormMain(TServices& services);
  ~TFormMain() override;

  TServices& Svc;

  // The other windows, created after the main window.
  TFormAudio* FormAudio = nullptr;
  TFormProp* FormProp = nullptr;
  TFormAbout* FormAbout = nullptr;
  TFormDlg* FormDlg = nullptr;

  // Project panel and the done-animation strips.
  QGroupBox* PanelProj = nullptr;
  QWidget* PanelProj2 = nullptr;
  TColorBox* ColorBox1 = nullptr;
  TColorBox* ColorBox2 = nullptr;
  TColorBox* ColorBox3 = nullptr;
  TColorBox* ColorBox4 = nullptr;
  TColorBox* ColorBox5 = nullptr;
  TColorBox* ColorBox6 = nullptr;
  std::array<TColorBox*, 6> ColorBoxes() const;
  QPushButton* SpBtnSaveProj = nullptr;
  TUiTimer* TimerOpen = nullptr;

  // Song settings and generators.
  QGroupBox* PanelSong = nullptr;
  QComboBox* CBoxRoot1 = nullptr;
  QComboBox* CBoxKey1 = nullptr;
  QSpinBox* SpinWidth1 = nullptr;
  QSpinBox* SpinDens1 = nullptr;
  QPushButton* SpBtnMel = nullptr;
  QPushButton* SpBtnPick = nullptr;
  QPushButton* SpBtnChord = nullptr;
  QPushButton* SpBtnBass = nullptr;

  // Transport.
  QGroupBox* PanelTransport = nullptr;
  QPushButton* SpBtnPlay = nullptr;
  QPushButton* SpBtnPause = nullptr;
  QPushButton* SpBtnStop = nullptr;
  TLed* ILLedPlay = nullptr;
  TLed* ILLedPause = nullptr;
  TLed* ILLedStop = nullptr;

  // Areas that the mixer, track and keyboard controls fill.
  QGroupBox* PanelMixer = nullptr;
  QGroupBox* PanelTracks = nullptr;
  QGroupBox* PanelKeys = nullptr;

  // The hidden panel of lists that buffer state.
  QWidget* PanelTest = nullptr;
  QComboBox* CBoxPlay = nullptr;

  // Creation and first showing.
  void FormCreate();
  void FormShow();

  // Song settings and the Melody generator.
  void CBoxRoot1Change();
  void SpBtnMelClick();
  // The finger-picking, chord and bass generators (tracks 2, 3, 4).
  void SpBtnPickClick();
  void SpBtnChordClick();
  void SpBtnBassClick();
  // The end shared by all generators: the done animation and ProjChange.
  void GeneratorEnd();

  // Done animation.
  void TimerOpenTimer();

  // Ends the program's own process (does not return).
  [[noreturn]] void EndProgram(int exitCode = 0);

protected:
  void showEvent(QShowEvent* e) override;

private:
  void BuildLayout();
  bool fShown = false;
};

}  // namespace cantiva
