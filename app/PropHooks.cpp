// The settings working copy as the first showing applies it and the close
// sequence writes it, over the controls that exist; the properties dialog
// takes these over with its own controls and apply steps.
#include <QComboBox>
#include <QSpinBox>

#include "app/FormMain.h"
#include "app/PropFile.h"
#include "app/SecondaryForms.h"

namespace cantiva {

void TFormMain::BtnPropClick() { FormProp->exec(); }

void TFormMain::ApplyPropSettings(const TPropSettings& s) {
  // A list's handler runs also when the index stays as it was.
  if (const auto i = PropIndex(s.CBoxMOut, CBoxMOut->count())) {
    if (*i == CBoxMOut->currentIndex())
      CBoxMOutChange();
    else
      CBoxMOut->setCurrentIndex(*i);
  }
  for (int track : {2, 3, 4, 1})
    if (const auto i = PropIndex(s.CBoxInstrTr[track], 128)) CBoxInstrTr[track]->setCurrentIndex(*i);
  const auto play = TakePropDeviceLine(LBoxProp, PropLinePlay, CBoxPlay->count());
  if (play && *play != CBoxPlay->currentIndex())
    CBoxPlay->setCurrentIndex(*play);
  else
    CBoxPlayChange();
  // The drum lists' keys become d5P..d12P.
  for (int track = 5; track <= 12; ++track) CBoxDrum5Change(track);
  if (const auto i = PropIndex(s.CBoxStyle, CBoxStyle->count())) CBoxStyle->setCurrentIndex(*i);
}

void TFormMain::WritePropFile() {
  // Lines of controls that do not exist yet keep what the working copy holds.
  TPropSettings s = IsValidPropFile(LBoxProp.Lines()) ? PropSettingsFromLines(LBoxProp.Lines())
                                                      : TPropSettings{};
  s.CBoxMOut = CBoxMOut->currentIndex();
  for (int track = 1; track <= 4; ++track) s.CBoxInstrTr[track] = CBoxInstrTr[track]->currentIndex();
  s.SpinBoxCh = SpinBoxCh->value();
  s.SpBtnWave = sRExt == QStringLiteral(".wav");
  s.CBoxPlay = CBoxPlay->currentIndex();
  s.CBoxStyle = CBoxStyle->currentIndex();
  s.Maximized = isMaximized();
  SavePropFile(LBoxProp, s, Svc.paths);
  if (PropPlaying) {
    PropPlaying = false;
    SpBtnPlayClick();
  }
}

void TFormProp::SpBtnWaveClick() {
  fMain->sRExt = QStringLiteral(".wav");
  SetPropLine(fMain->LBoxProp, PropLineFormat, QStringLiteral("0"));
}

void TFormProp::SpBtnOggClick() {
  fMain->sRExt = QStringLiteral(".ogg");
  SetPropLine(fMain->LBoxProp, PropLineFormat, QStringLiteral("1"));
}

}  // namespace cantiva
