/*
 * Builds the modal Properties dialog and keeps, while it is open, a working copy of the main
 * window's MIDI and audio choices. Each showing copies in the main window's MIDI input boxes, its
 * lists and the programs of tracks 1 to 4. The channel, group and instrument controls then edit
 * those programs in iTmpChInstr, and the group always follows the program. OK writes only the
 * settings file when nothing differs from the main window; otherwise it sets the track instruments
 * back at once and hands the rest to PropertiesOK. Cancel applies nothing and only sets
 * PropCancel.
 */
#include "app/FormProp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/FormMain.h"
#include "app/Guard.h"

namespace cantiva {

namespace {

// Returns the widget it named, so a control can be created, named and stored in one expression.
template <class W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

// The list takes the other list's items and index, without change events.
void CopyList(const QComboBox* from, QComboBox* to) {
  // Blocking the target's signals keeps the clear and refill from running the dialog's change
  // handlers, such as CBoxMInstrChange, halfway through the copy.
  const QSignalBlocker block(to);
  to->clear();
  for (int i = 0; i < from->count(); ++i) to->addItem(from->itemText(i));
  to->setCurrentIndex(from->currentIndex());
}

}  // namespace

TFormProp::TFormProp(TFormMain* main) : QDialog(main), fMain(main) {
  setObjectName(QStringLiteral("FormProp"));
  setWindowTitle(QStringLiteral("Properties"));
  setModal(true);

  auto* outer = new QVBoxLayout(this);
  // The dialog takes the size of what it shows each time: the lists filled on
  // showing, and the record hint that comes and goes.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  auto* columns = new QHBoxLayout;
  outer->addLayout(columns);

  auto* midi = new QGroupBox(QStringLiteral("Midi"));
  auto* mv = new QVBoxLayout(midi);
  mv->addWidget(new QLabel(QStringLiteral("Midi in devices")));
  // Boxes 1 to 10 start hidden; FormShow shows only those whose main-window box has a name. A
  // click on any of them only marks MInChanged.
  for (int k = 1; k <= 10; ++k) {
    CheckBoxMIn[k] = Named(new QCheckBox, QStringLiteral("CheckBoxMIn%1").arg(k));
    CheckBoxMIn[k]->setVisible(false);
    mv->addWidget(CheckBoxMIn[k]);
    connect(CheckBoxMIn[k], &QCheckBox::clicked, this, Guarded([this] { CheckBoxMIn1Click(); }));
  }
  mv->addWidget(new QLabel(QStringLiteral("Midi out devices")));
  CBoxMOut = Named(new QComboBox, QStringLiteral("CBoxMOut"));
  mv->addWidget(CBoxMOut);
  mv->addWidget(new QLabel(QStringLiteral("Midi channel")));
  SpinBoxCh = Named(new QSpinBox, QStringLiteral("SpinBoxCh"));
  // Channels 1 to 4 are the four tracks whose programs iTmpChInstr holds.
  SpinBoxCh->setRange(1, 4);
  SpinBoxCh->setValue(1);
  mv->addWidget(SpinBoxCh);
  mv->addWidget(new QLabel(QStringLiteral("Midi instrument group")));
  CBoxGroup = Named(new QComboBox, QStringLiteral("CBoxGroup"));
  mv->addWidget(CBoxGroup);
  mv->addWidget(new QLabel(QStringLiteral("Midi instrument")));
  CBoxMInstr = Named(new QComboBox, QStringLiteral("CBoxMInstr"));
  mv->addWidget(CBoxMInstr);
  mv->addStretch();
  for (QComboBox* list : midi->findChildren<QComboBox*>()) list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  columns->addWidget(midi);

  auto* audio = new QGroupBox(QStringLiteral("Audio"));
  auto* av = new QVBoxLayout(audio);
  av->addWidget(new QLabel(QStringLiteral("Playback devices")));
  CBoxPlay = Named(new QComboBox, QStringLiteral("CBoxPlay"));
  av->addWidget(CBoxPlay);
  av->addWidget(new QLabel(QStringLiteral("Record devices")));
  CBoxRec = Named(new QComboBox, QStringLiteral("CBoxRec"));
  av->addWidget(CBoxRec);
  av->addWidget(new QLabel(QStringLiteral("WaveRec Sample rate")));
  CBoxSRate = Named(new QComboBox, QStringLiteral("CBoxSRate"));
  av->addWidget(CBoxSRate);
  av->addWidget(new QLabel(QStringLiteral("WaveRec Bits / sample")));
  CBoxBits = Named(new QComboBox, QStringLiteral("CBoxBits"));
  av->addWidget(CBoxBits);
  av->addWidget(new QLabel(QStringLiteral("Record file format")));
  auto* formats = new QHBoxLayout;
  SpBtnWave = Named(new QPushButton(QStringLiteral("WaveFile")), QStringLiteral("SpBtnWave"));
  SpBtnOgg = Named(new QPushButton(QStringLiteral("OggVorbisFile")), QStringLiteral("SpBtnOgg"));
  for (QPushButton* b : {SpBtnWave, SpBtnOgg}) {
    b->setCheckable(true);
    // Enter anywhere must not pick a format: it presses OK.
    b->setAutoDefault(false);
    b->setStyleSheet(QStringLiteral("QPushButton:checked { color: red; }"));
    formats->addWidget(b);
  }
  av->addLayout(formats);
  av->addStretch();
  for (QComboBox* list : audio->findChildren<QComboBox*>()) list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  columns->addWidget(audio);

  LblRec = Named(new QLabel(QStringLiteral("Please select audio record settings and press the OK button. ")),
                 QStringLiteral("LblRec"));
  LblRec->setVisible(false);
  outer->addWidget(LblRec);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  SpBtnOK = Named(new QPushButton(QStringLiteral("OK")), QStringLiteral("SpBtnOK"));
  SpBtnCancel = Named(new QPushButton(QStringLiteral("Cancel")), QStringLiteral("SpBtnCancel"));
  SpBtnOK->setAutoDefault(false);
  // OK is the only default button, so Enter presses it wherever the focus is.
  SpBtnOK->setDefault(true);
  SpBtnCancel->setAutoDefault(false);
  buttons->addWidget(SpBtnOK);
  buttons->addWidget(SpBtnCancel);
  outer->addLayout(buttons);

  connect(SpinBoxCh, &QSpinBox::valueChanged, this, Guarded([this] { SpinBoxChChange(); }));
  connect(CBoxMInstr, &QComboBox::currentIndexChanged, this, Guarded([this] { CBoxMInstrChange(); }));
  connect(CBoxGroup, &QComboBox::currentIndexChanged, this, Guarded([this] { CBoxGroupChange(); }));
  connect(SpBtnWave, &QPushButton::clicked, this, Guarded([this] { SpBtnWaveClick(); }));
  connect(SpBtnOgg, &QPushButton::clicked, this, Guarded([this] { SpBtnOggClick(); }));
  connect(SpBtnOK, &QPushButton::clicked, this, Guarded([this] { SpBtnOKClick(); }));
  connect(SpBtnCancel, &QPushButton::clicked, this, Guarded([this] { SpBtnCancelClick(); }));
  // finished is sent for both accept and reject, so the record hint is hidden however the dialog
  // closes.
  connect(this, &QDialog::finished, this, Guarded([this] { FormClose(); }));
  FormCreate();
}

void TFormProp::FormCreate() { fMain->FrmPropReady = true; }

void TFormProp::ShowModal() { exec(); }

void TFormProp::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only a show that the program asks for (exec) refills the dialog; a spontaneous one from the
  // window system keeps the user's edits.
  if (!e->spontaneous()) RunGuarded([this] { FormShow(); });
}

void TFormProp::FormShow() {
  TFormMain& m = *fMain;
  // 1. A box for each MIDI input the main window knows.
  for (int k = 1; k <= 10; ++k) {
    const QString name = m.CheckBoxMIn[k]->text();
    CheckBoxMIn[k]->setText(name);
    // A box with no name is left unchecked as well as hidden.
    CheckBoxMIn[k]->setChecked(!name.isEmpty() && m.CheckBoxMIn[k]->isChecked());
    CheckBoxMIn[k]->setVisible(!name.isEmpty());
  }
  // 2. The lists as the main window holds them.
  CopyList(m.CBoxMOut, CBoxMOut);
  CopyList(m.CBoxPlay, CBoxPlay);
  CopyList(m.CBoxRec, CBoxRec);
  CopyList(m.CBoxMInstr, CBoxMInstr);
  CopyList(m.CBoxSRate, CBoxSRate);
  CopyList(m.CBoxBits, CBoxBits);
  // 3. The tracks' programs.
  for (int c = 1; c <= 4; ++c) iTmpChInstr[c] = uint8_t(std::max(0, m.CBoxInstrTr[c]->currentIndex()));
  // 4. Channel 1 shown.
  {
    // With signals blocked, setting 1 does not run SpinBoxChChange. The direct call after the
    // block then shows channel 1 even when the box already held 1 and no change signal would come.
    const QSignalBlocker block(SpinBoxCh);
    SpinBoxCh->setValue(1);
  }
  SpinBoxChChange();
  // 5.
  MInChanged = false;
}

void TFormProp::FormClose() { LblRec->setVisible(false); }

void TFormProp::CheckBoxMIn1Click() { MInChanged = true; }

void TFormProp::SpinBoxChChange() {
  const int c = SpinBoxCh->value();
  if (c < 1 || c > 4) return;
  {
    const QSignalBlocker block(CBoxGroup);
    CBoxGroup->clear();
    // The refill is blocked because clearing the list would run CBoxGroupChange and move the
    // instrument to the start of a group.
    CBoxGroup->addItems(fMain->InstrumentGroups);
  }
  // Setting the index may already run CBoxMInstrChange; the call after it is still needed to set
  // the group when the index did not change.
  CBoxMInstr->setCurrentIndex(iTmpChInstr[c]);
  StoreChannelInstrument();
}

void TFormProp::StoreChannelInstrument() {
  const int c = SpinBoxCh->value();
  if (c < 1 || c > 4) return;
  // With no selection the channel keeps program 0, in group 0.
  const int program = std::max(0, CBoxMInstr->currentIndex());
  iTmpChInstr[c] = uint8_t(program);
  // There are eight programs to a group: program 42 selects group 5. That change runs
  // CBoxGroupChange, which finds 42 within 40..47 and leaves the instrument as it is.
  CBoxGroup->setCurrentIndex(program / 8);
}

void TFormProp::CBoxMInstrChange() { StoreChannelInstrument(); }

void TFormProp::CBoxGroupChange() {
  const int g = CBoxGroup->currentIndex();
  if (g < 0) return;
  const int program = CBoxMInstr->currentIndex();
  // Choosing group 3 while program 10 is selected moves the instrument to 24, the first program of
  // the group. A program already in the group stays.
  if (program < 8 * g || program > 8 * g + 7) CBoxMInstr->setCurrentIndex(8 * g);
  StoreChannelInstrument();
}

void TFormProp::SpBtnWaveClick() { SelectFormat(true); }

void TFormProp::SpBtnOggClick() { SelectFormat(false); }

void TFormProp::SelectFormat(bool wave) {
  TFormMain& m = *fMain;
  // While the main window has a record file name, the format cannot change.
  if (!m.sRecFileName.isEmpty()) {
    // The click has already moved the button; put back the format in effect.
    ShowFormat();
    m.Svc.prompts->Message(QStringLiteral("Recording in progress. Record file format already selected."));
    return;
  }
  m.SaveRecDlgFilter = wave ? QStringLiteral("WaveFile|*.wav;") : QStringLiteral("OggVorbisFile|*.ogg;");
  m.sRExt = wave ? QStringLiteral(".wav") : QStringLiteral(".ogg");
  // The format line of the working copy holds 0 for Wave and 1 for OggVorbis.
  SetPropLine(m.LBoxProp, PropLineFormat, wave ? u"0"_qs : u"1"_qs);
  fFormat = wave ? TFormat::Wave : TFormat::Ogg;
  ShowFormat();
}

void TFormProp::ShowFormat() {
  SpBtnWave->setChecked(fFormat == TFormat::Wave);
  SpBtnOgg->setChecked(fFormat == TFormat::Ogg);
}

void TFormProp::SpBtnOKClick() {
  TFormMain& m = *fMain;
  // 1.
  m.PropCancel = false;
  // 2. Nothing to apply: only the settings are saved.
  bool unchanged = !MInChanged;
  // Each dialog list is paired with the main window's list of the same name. Any difference in
  // index, a changed program or a clicked input box means there are settings to apply.
  const std::pair<const QComboBox*, const QComboBox*> lists[] = {
      {CBoxMOut, m.CBoxMOut}, {CBoxMInstr, m.CBoxMInstr}, {CBoxSRate, m.CBoxSRate},
      {CBoxBits, m.CBoxBits}, {CBoxPlay, m.CBoxPlay},     {CBoxRec, m.CBoxRec}};
  for (const auto& [mine, theirs] : lists) unchanged &= mine->currentIndex() == theirs->currentIndex();
  for (int c = 1; c <= 4; ++c) unchanged &= iTmpChInstr[c] == m.CBoxInstrTr[c]->currentIndex();
  if (unchanged) {
    // With nothing to apply, the working copy is still written to the settings file.
    m.WritePropFile();
    accept();
    return;
  }
  // 3. The instruments go back at once, the rest step by step.
  for (int c = 1; c <= 4; ++c) m.CBoxInstrTr[c]->setCurrentIndex(iTmpChInstr[c]);
  m.PropertiesOK();
  MInChanged = false;
  accept();
}

void TFormProp::SpBtnCancelClick() {
  // The flag tells the main window that the dialog was left with Cancel. The dialog's edits are
  // dropped and are copied in again at the next showing.
  fMain->PropCancel = true;
  reject();
}

}  // namespace cantiva
