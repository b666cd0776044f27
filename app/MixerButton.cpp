/*
 * The mixer's mute or solo button: a fixed-size, unfocusable button that draws one TMixImage
 * through PaintMixImage. SetImageIndex stores a new image and asks for a repaint. paintEvent draws
 * the stored image, then darkens it while the button is held down. PaintMixImage works out every
 * colour from two flags: whether the image is a mute image and whether it is lit.
 */
#include "app/MixerButton.h"

#include <QPainter>

namespace cantiva {

TMixButton::TMixButton(TMixImage image, QWidget* parent) : QAbstractButton(parent), fImage(image) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TMixButton::SetImageIndex(TMixImage image) {
  // An unchanged image returns early, so no repaint is queued.
  if (image == fImage) return;
  fImage = image;
  update();
}

void TMixButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintMixImage(p, rect(), fImage);
  // A translucent black layer over the whole face marks the held-down state.
  if (isDown()) p.fillRect(rect(), QColor(0, 0, 0, 50));
}

void PaintMixImage(QPainter& p, const QRect& r, TMixImage image) {
  // For example, SoloOn gives mute false and lit true: an amber face, dark text and "SOLO".
  // MuteOff gives mute true and lit false: a grey face and grey text.
  const bool mute = image == TMixImage::MuteOn || image == TMixImage::MuteOff;
  const bool lit = image == TMixImage::MuteOn || image == TMixImage::SoloOn;
  const QColor litFace = mute ? QColor(0xD0, 0x30, 0x30) : QColor(0xF0, 0xB0, 0x20);
  const QColor face = lit ? litFace : QColor(0x3A, 0x3D, 0x42);
  const QColor text = lit ? (mute ? QColor(Qt::white) : QColor(0x20, 0x20, 0x20))
                          : QColor(0xA9, 0xA9, 0xA9);

  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the one-pixel outline on pixel centres, so antialiasing keeps it
  // sharp.
  const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QColor(0x18, 0x18, 0x1A));
  p.setBrush(face);
  p.drawRoundedRect(box, 3, 3);

  // The lamp at the left: bright while the state is on.
  const qreal d = qMin<qreal>(8, box.height() - 6);
  // At the 18-pixel size hint the box is 17 high, so d = min(8, 11) = 8. The lamp is centred
  // vertically, 5 pixels in from the left edge.
  const QRectF lamp(box.left() + 5, box.center().y() - d / 2, d, d);
  p.setPen(Qt::NoPen);
  p.setBrush(lit ? (mute ? QColor(0xFF, 0xD0, 0xD0) : QColor(0xFF, 0xF4, 0xB0))
                 : QColor(0x22, 0x24, 0x27));
  p.drawEllipse(lamp);

  QFont f = p.font();
  // The text is 60% of the box height, at least 8 pixels: a 17-pixel box gives 10.
  f.setPixelSize(qMax(8, int(box.height() * 0.6)));
  f.setBold(true);
  p.setFont(f);
  p.setPen(text);
  const QRectF label = box.adjusted(lamp.width() + 8, 0, -2, 0);
  p.drawText(label, Qt::AlignCenter, mute ? QStringLiteral("MUTE") : QStringLiteral("SOLO"));
  p.restore();
}

}  // namespace cantiva
