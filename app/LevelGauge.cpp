#include "app/LevelGauge.h"

#include <QPainter>
#include <algorithm>

namespace cantiva {

TLevelGauge::TLevelGauge(QWidget* parent) : QWidget(parent) {
  setMinimumSize(6, 24);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void TLevelGauge::SetMax(int max) {
  if (max == fMax) return;
  fMax = max;
  update();
}

void TLevelGauge::SetValue(int value) {
  if (value == fValue) return;
  fValue = value;
  update();
}

void TLevelGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, QColor(0xB0, 0xC4, 0xDE));
  if (fMax <= 0 || fValue <= 0) return;
  // Blocks of 3 pixels with a 1-pixel gap, counted from the bottom; a block
  // takes the colour of the zone its middle lies in (widths 3 : 1.5 : 1.5).
  const int height = r.height() - 2;
  const double shown = std::min(1.0, double(fValue) / fMax);
  const int lit = int(shown * height + 0.5);
  for (int bottom = 0; bottom < lit; bottom += 4) {
    const int h = std::min(3, lit - bottom);
    const double middle = (bottom + 1.5) / height;
    const QColor c = middle < 0.5 ? QColor(0x00, 0xFF, 0x00)
                     : middle < 0.75 ? QColor(0xFF, 0xFF, 0x00)
                                     : QColor(0xFF, 0x00, 0x00);
    p.fillRect(QRect(r.left() + 1, r.bottom() - bottom - h, r.width() - 2, h), c);
  }
}

}  // namespace cantiva
