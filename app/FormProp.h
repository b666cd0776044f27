#pragma once
#include <QDialog>
#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace cantiva {

class TFormMain;

// The properties dialog: it edits copies of the main window's hidden
// setting lists; OK hands the choices back to the main window.
class TFormProp : public QDialog {
  Q_OBJECT
public:
  explicit TFormProp(TFormMain* main);

  // A MIDI-input box was clicked since the dialog was shown.
  bool MInChanged = false;
  // [1..4]: program chosen for channels 1 to 4 while the dialog is open.
  std::array<uint8_t, 5> iTmpChInstr{};

  std::array<QCheckBox*, 11> CheckBoxMIn{};  // CheckBoxMIn1..CheckBoxMIn10
  QComboBox* CBoxMOut = nullptr;
  QSpinBox* SpinBoxCh = nullptr;
  QComboBox* CBoxGroup = nullptr;
  QComboBox* CBoxMInstr = nullptr;
  QComboBox* CBoxPlay = nullptr;
  QComboBox* CBoxRec = nullptr;
  QComboBox* CBoxSRate = nullptr;
  QComboBox* CBoxBits = nullptr;
  QPushButton* SpBtnWave = nullptr;
  QPushButton* SpBtnOgg = nullptr;
  QPushButton* SpBtnOK = nullptr;
  QPushButton* SpBtnCancel = nullptr;
  QLabel* LblRec = nullptr;

  void FormCreate();
  void FormShow();
  void FormClose();
  void CheckBoxMIn1Click();
  void SpinBoxChChange();
  void CBoxMInstrChange();
  void CBoxGroupChange();
  void SpBtnWaveClick();
  void SpBtnOggClick();
  void SpBtnOKClick();
  void SpBtnCancelClick();

  // Shows the dialog modally and returns when it has closed.
  void ShowModal();

protected:
  void showEvent(QShowEvent* e) override;

private:
  void StoreChannelInstrument();
  void SelectFormat(bool wave);
  // Which format button shows pressed; none until a format is selected.
  enum class TFormat { None, Wave, Ogg };
  void ShowFormat();
  TFormat fFormat = TFormat::None;
  TFormMain* fMain;
};

}  // namespace cantiva
