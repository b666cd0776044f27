#include "app/Keyboard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include "app/Guard.h"
#include "midi/UnitMIDI.h"

namespace cantiva {

namespace {

constexpr int kWhiteWidth = 16;
constexpr int kBlackHeight = 58;
constexpr int kBlackInset = 2;

int WhiteKeysBelow(int note) {
  static constexpr int kWhitesBefore[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
  const int n = note - kFirstKey;  // 24 is a C
  return 7 * (n / 12) + kWhitesBefore[n % 12];
}

}  // namespace

bool HasKey(int note) { return note >= kFirstKey && note <= kLastKey; }

bool IsBlackKey(int note) {
  switch (note % 12) {
    case 1: case 3: case 6: case 8: case 10: return true;
    default: return false;
  }
}

uint32_t IdleKeyColor(int note) { return IsBlackKey(note) ? kBlackKeyIdle : kWhiteKeyIdle; }

QRect KeyRect(int note) {
  const int x = kWhiteWidth * WhiteKeysBelow(note);
  if (IsBlackKey(note)) return {x - kWhiteWidth / 2, 0, kWhiteWidth, kBlackHeight};
  return {x, 0, kWhiteWidth, kKeyPanelHeight};
}

QString KeyHint(int note) {
  return QString::asprintf("MIDI Note #%d\r\n%s", note, qUtf8Printable(NoteName(uint8_t(note))));
}

TColorButton::TColorButton(int note, QWidget* parent)
    : QWidget(parent), fTag(note), fColor(IdleKeyColor(note)) {
  setObjectName(QStringLiteral("Key%1").arg(note));
  setGeometry(KeyRect(note));
  setCursor(Qt::PointingHandCursor);
  // A black key shows (and takes clicks in) its middle 12 pixels, so the
  // white keys' borders show between neighbouring black keys.
  if (IsBlackKey(note)) setMask(QRegion(kBlackInset, 0, kWhiteWidth - 2 * kBlackInset, kBlackHeight));
}

void TColorButton::SetColor(uint32_t argb) {
  if (argb == fColor) return;
  fColor = argb;
  update();
}

// Whole-pixel rectangles only, so the keys stay sharp at any scale factor.
void TColorButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const QColor face = QColor::fromRgba(fColor);
  if (IsBlackKey(fTag)) {
    const QRect body = r.adjusted(kBlackInset, 0, -kBlackInset, 0);
    p.fillRect(body, QColor(0x10, 0x10, 0x10));
    p.fillRect(body.adjusted(1, 0, -1, -1), face);
    if (fColor == kBlackKeyIdle) {
      // A lighter lip at the front edge, as on a real black key.
      p.fillRect(QRect(body.left() + 2, body.bottom() - 6, body.width() - 4, 4), QColor(0x3C, 0x3C, 0x3C));
    }
  } else {
    p.fillRect(r, face);
    p.fillRect(QRect(r.right(), 0, 1, r.height()), QColor(0x70, 0x70, 0x70));
    p.fillRect(QRect(0, r.bottom(), r.width(), 1), QColor(0x70, 0x70, 0x70));
    if (fTag == kFirstKey) p.fillRect(QRect(0, 0, 1, r.height()), QColor(0x70, 0x70, 0x70));
  }
}

void TColorButton::mousePressEvent(QMouseEvent* e) {
  e->accept();
  if (OnMouseDown) RunGuarded([&] { OnMouseDown(fTag); });
}

void TColorButton::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (OnMouseUp) RunGuarded([&] { OnMouseUp(fTag); });
}

}  // namespace cantiva
