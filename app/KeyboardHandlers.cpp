/*
 * Connects the MIDI inputs and the external keyboard's two mode buttons to the main window.
 * ListMidiInputs names up to ten input boxes and routes incoming data to DoMidiInData, which
 * passes each message to RouteMidiIn under the song lock through a TWindowKeyboard. A mode click
 * flips ChSelectTag or VelocityTag under that lock, then calls an Update method that reads the tag
 * again and sets buttons, icons and enabled states. The Update methods take the lock themselves,
 * so they are called only after it is released.
 */
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <cstdio>

#include "app/ExternalKeyboard.h"
#include "app/FormMain.h"
#include "app/FormProp.h"
#include "app/Guard.h"
#include "app/Widgets.h"
#include "midi/UnitMidiIn.h"
#include "platform/LiveSend.h"

namespace cantiva {

namespace {

// Image 6 of the main window's images: the red cross of a mode that is off.
QIcon RedCross() {
  QPixmap pm(12, 12);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
  p.drawLine(QPointF(9.5, 2.5), QPointF(2.5, 9.5));
  return QIcon(pm);
}

// Built on the stack while the song lock is held; MidiOut hands out a raw pointer that FMidiOut
// keeps alive as long as that lock holds off the swap in CBoxMOutChange.
class TWindowKeyboard final : public IKeyboardHost {
public:
  explicit TWindowKeyboard(TFormMain& m) : m(m) {}
  IKvMIDIOut* MidiOut() override { return m.FMidiOut.get(); }
  void ShowKeyDown() override { m.ShowKeyDown(); }
  void ShowKeyUp() override { m.ShowKeyUp(); }

private:
  TFormMain& m;
};

// The window that the input object delivers to.
TFormMain* gInputWindow = nullptr;

}  // namespace

void TFormMain::ListMidiInputs() {
  TMidiIn& in = MidiInput();
  const QStringList names = in.Devices();
  for (int k = 1; k <= 10; ++k) {
    // With three devices, boxes 1 to 3 show their names and boxes 4 to 10 are emptied and hidden;
    // devices past the tenth get no box.
    const QString name = k <= names.size() ? names[k - 1] : QString();
    CheckBoxMIn[k]->setText(name);
    CheckBoxMIn[k]->setVisible(!name.isEmpty());
  }
  gInputWindow = this;
  in.SetOnMidiData([this](int32_t device, uint8_t status, uint8_t d1, uint8_t d2) {
    DoMidiInData(device, status, d1, d2);
  });
}

void TFormMain::ReleaseMidiInputs() noexcept {
  // Only the window that last listed the inputs detaches them, so a second call, or a call from
  // another window, does nothing.
  if (gInputWindow != this) return;
  gInputWindow = nullptr;
  if (!MidiInputExists()) return;
  TMidiIn& in = MidiInput();
  in.SetOnMidiData(nullptr);  // waits for a message being routed
  try {
    // Errors from closing go to stderr only, since this method is noexcept.
    in.CloseAll();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cantiva: closing the MIDI inputs: %s\n", e.what());
  }
}

void TFormMain::BuildKeyboardModes(QBoxLayout* into) {
  auto mode = [&](QPushButton*& b, const char* name, const QString& caption, const QString& hint) {
    b = new TModeButton(caption, RedCross());
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setCheckable(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedHeight(20);
    into->addWidget(b);
  };
  mode(BtnChSelect, "BtnChSelect", QStringLiteral("ChSelect"), QStringLiteral("External midi channel select"));
  mode(BtnVelocity, "BtnVelocity", QStringLiteral("Velocity"), QStringLiteral("External midi key velocity"));
  connect(BtnChSelect, &QPushButton::clicked, this, Guarded([this](bool) { BtnChSelectClick(); }));
  connect(BtnVelocity, &QPushButton::clicked, this, Guarded([this](bool) { BtnVelocityClick(); }));
}

void TFormMain::DoMidiInData(int32_t, uint8_t aStatus, uint8_t aData1, uint8_t aData2) {
  if (MidiInIgnored(*this, aStatus)) return;
  TLiveSend live;  // a key played now sounds as soon as the synth can
  std::lock_guard lock(FCriticalSection);
  TWindowKeyboard host(*this);
  RouteMidiIn(*this, host, aStatus, aData1, aData2);
}

void TFormMain::BtnChSelectClick() {
  {
    // Keys held now were started on the other mode's channel: their own
    // note offs would miss them, so they end here.
    TLiveSend live;  // key releases, as the keyboard's own
    std::lock_guard lock(FCriticalSection);
    TWindowKeyboard host(*this);
    ReleaseHeldKeys(*this, host);
    ChSelectTag = ChSelectTag == 0 ? 1 : 0;
  }
  // Called outside the block because UpdateChSelect takes the song lock itself, and std::mutex is
  // not recursive.
  UpdateChSelect();
}

void TFormMain::UpdateChSelect() {
  int tag;
  {
    std::lock_guard lock(FCriticalSection);
    tag = ChSelectTag;
  }
  const bool on = tag == 1;
  for (int track = 1; track <= 4; ++track) {
    SpBtnTrack[track]->setEnabled(!on);
    CBoxInstrTr[track]->setEnabled(!on);
  }
  // The dialog's channel and instrument choice is locked the same way.
  if (FormProp)
    for (QWidget* w : {static_cast<QWidget*>(FormProp->SpinBoxCh), static_cast<QWidget*>(FormProp->CBoxGroup),
                       static_cast<QWidget*>(FormProp->CBoxMInstr)})
      w->setEnabled(!on);
  BtnChSelect->setChecked(on);
  BtnChSelect->setIcon(on ? QIcon() : RedCross());
  if (on) {
    for (int track = 1; track <= 4; ++track)
      iSantChInstr[size_t(track)] = uint8_t(std::max(0, CBoxInstrTr[track]->currentIndex()));
    SendChSelectPrograms();
  } else {
    for (int track = 1; track <= 4; ++track) CBoxInstrTr[track]->setCurrentIndex(iSantChInstr[size_t(track)]);
    // Walks channels 16 down to 1 through DoChChange, which resets each channel and sends tracks 1
    // to 4 their restored programs; ending on 1 leaves SpinBoxCh and FChannel at 1.
    for (int ch = 16; ch >= 1; --ch) {
      SpinBoxCh->setValue(ch);
      DoChChange();
    }
    SpBtnTrack1Click(1);
  }
}

void TFormMain::SendChSelectPrograms() {
  std::shared_ptr<IKvMIDIOut> out;
  {
    std::lock_guard lock(FCriticalSection);
    out = FMidiOut;
  }
  // Sent outside the song lock; program 0 is the first entry of the instrument list.
  if (out)
    for (uint8_t ch = 1; ch <= 16; ++ch) out->SendProgramChange(ch, 0);
}

void TFormMain::BtnVelocityClick() {
  {
    std::lock_guard lock(FCriticalSection);
    VelocityTag = VelocityTag == 0 ? 1 : 0;
  }
  UpdateVelocityBtn();
}

void TFormMain::UpdateVelocityBtn() {
  int tag;
  {
    std::lock_guard lock(FCriticalSection);
    tag = VelocityTag;
  }
  BtnVelocity->setChecked(tag == 1);
  BtnVelocity->setIcon(tag == 1 ? QIcon() : RedCross());
}

}  // namespace cantiva
