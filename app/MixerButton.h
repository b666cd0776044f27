#pragma once
#include <QAbstractButton>

#include "app/MixerRules.h"

class QPainter;

namespace cantiva {

// A mute or solo button of a mixer strip. It shows one of the four mixer
// images, which its handler sets; the pressed look is not used.
class TMixButton : public QAbstractButton {
  Q_OBJECT
public:
  explicit TMixButton(TMixImage image, QWidget* parent = nullptr);
  TMixImage ImageIndex() const { return fImage; }
  void SetImageIndex(TMixImage image);
  QSize sizeHint() const override { return {58, 18}; }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  TMixImage fImage;
};

// Draws one mixer image into r: a lamp and "MUTE" or "SOLO", lit red for a
// muted track and amber for a soloed one.
void PaintMixImage(QPainter& p, const QRect& r, TMixImage image);

}  // namespace cantiva
