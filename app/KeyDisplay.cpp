/*
 * Creates and paints TFormMain's on-screen keys. A mouse press or release sends a note on or off
 * through the current output and repaints the key at once. Key changes from other paths, such as
 * the external keyboard's host, come through ShowKeyDown and ShowKeyUp, which take a stamp from
 * Display now and hand the paint to Post. Every paint goes through PaintKey, which sets a colour
 * only when the key's Shown admits the stamp, and ignores notes that have no key (outside 24 to
 * 96).
 */
#include <QPushButton>
#include <QWidget>

#include "app/FormMain.h"
#include "app/Keyboard.h"
#include "midi/UnitMIDI.h"
#include "platform/LiveSend.h"

namespace cantiva {

void TFormMain::BuildKeys() {
  // White keys first, so the black ones lie over them.
  for (bool black : {false, true})
    for (int note = kFirstKey; note <= kLastKey; ++note) {
      if (IsBlackKey(note) != black) continue;
      auto* key = new TColorButton(note, PanelKeys);
      key->OnMouseDown = [this](int tag) { Key24MouseDown(tag); };
      key->OnMouseUp = [this](int tag) { Key24MouseUp(tag); };
      Key[size_t(note)] = key;
    }
}

void TFormMain::InitKeyButtons() {
  // Finds keys by the object name "Key<n>" that TColorButton sets, so notes without a key are
  // skipped.
  for (int n = 0; n <= 127; ++n)
    if (auto* key = findChild<TColorButton*>(QString::asprintf("Key%d", n))) key->setToolTip(KeyHint(key->Tag()));
}

namespace {

// A key's note on or off through the current output, on the live path.
void SendKey(TFormMain& m, uint8_t note, bool on) {
  // The output is copied under the song lock and used outside it; the shared_ptr keeps it alive
  // even if CBoxMOutChange swaps FMidiOut meanwhile.
  std::shared_ptr<IKvMIDIOut> out;
  {
    std::lock_guard lock(m.FCriticalSection);
    out = m.FMidiOut;
  }
  if (!out) return;
  TLiveSend live;
  if (on)
    out->SendNoteOn(m.FChannel, note, m.SelChVol);
  else
    out->SendNoteOff(m.FChannel, note, 0);
}

}  // namespace

void TFormMain::Key24MouseDown(int tag) {
  const uint8_t note = uint8_t(tag & 0xFF);
  SendKey(*this, note, true);
  if (HasKey(tag)) PaintKey(note, kKeyLit, Display.Take());
}

void TFormMain::Key24MouseUp(int tag) {
  const uint8_t note = uint8_t(tag & 0xFF);
  SendKey(*this, note, false);
  if (HasKey(tag)) PaintKey(note, IdleKeyColor(note), Display.Take());
}

void TFormMain::PaintKey(uint8_t note, uint32_t color, TDisplayOrder::TStamp stamp) {
  if (!HasKey(note)) return;
  TColorButton* key = Key[note];
  if (key->Shown.Admit(stamp)) key->SetColor(color);
}

void TFormMain::ShowKeyDown() {
  const uint8_t note = NoteNr;
  // Note and stamp are copied now, since NoteNr may have changed by the time the posted paint
  // runs.
  const auto stamp = Display.Take();
  Post([this, note, stamp] { PaintKey(note, kKeyLit, stamp); });
}

void TFormMain::ShowKeyUp() {
  const uint8_t note = NoteNr;
  const auto stamp = Display.Take();
  Post([this, note, stamp] {
    PaintKey(note, IdleKeyColor(note), stamp);
    if (HasKey(note)) Key[note]->repaint();
  });
}

void TFormMain::ResetKeys() { ResetKeys(Display.Take()); }

void TFormMain::ResetKeys(TDisplayOrder::TStamp stamp) {
  for (int note = kFirstKey; note <= kLastKey; ++note) PaintKey(uint8_t(note), IdleKeyColor(note), stamp);
  PanelKeys->update();
  for (int track = 1; track <= 4; ++track) SpBtnTrack[track]->setText(QStringLiteral("Track %1").arg(track));
}

void TFormMain::ShowPlayKey(uint8_t key) { ShowPlayKey(key, Display.Take()); }

void TFormMain::ShowPlayKey(uint8_t key, TDisplayOrder::TStamp stamp) { PaintKey(key, kKeyLit, stamp); }

void TFormMain::RequestClose() { close(); }

}  // namespace cantiva
