#pragma once
#include <QWidget>

namespace cantiva {

// A vertical level meter of flat blocks that fills from the bottom: lime for
// the lower half of its scale, yellow for the next quarter, red for the top
// quarter, on a light steel blue ground. The meter it shows sets the scale.
class TLevelGauge : public QWidget {
  Q_OBJECT
public:
  explicit TLevelGauge(QWidget* parent = nullptr);
  int Max() const { return fMax; }
  int Value() const { return fValue; }
  void SetMax(int max);
  void SetValue(int value);
  QSize sizeHint() const override { return {10, 60}; }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  int fMax = 100;
  int fValue = 0;
};

}  // namespace cantiva
