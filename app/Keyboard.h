#pragma once
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "sequencer/DisplayOrder.h"

namespace cantiva {

// The on-screen keyboard: notes 24 to 96 on a panel of 688 x 88.
inline constexpr int kFirstKey = 24;
inline constexpr int kLastKey = 96;
inline constexpr int kKeyPanelWidth = 688;
inline constexpr int kKeyPanelHeight = 88;
inline constexpr uint32_t kKeyLit = 0xFF778899u;
inline constexpr uint32_t kWhiteKeyIdle = 0xFFFFFFFFu;
inline constexpr uint32_t kBlackKeyIdle = 0xFF000000u;

bool HasKey(int note);
bool IsBlackKey(int note);
uint32_t IdleKeyColor(int note);
// Place and size on the panel: white keys 16 x 88 side by side, black keys
// 16 x 58 at the top, centred on the border of the white keys around them.
QRect KeyRect(int note);
// "MIDI Note #61\r\nC#3"
QString KeyHint(int note);

// One key (a colour button): its Tag is its note; it reports presses and
// releases of any mouse button and shows its colour.
class TColorButton : public QWidget {
  Q_OBJECT
public:
  explicit TColorButton(int note, QWidget* parent = nullptr);
  int Tag() const { return fTag; }
  uint32_t Color() const { return fColor; }
  void SetColor(uint32_t argb);
  // The last display change that reached this key.
  TShownStamp Shown;
  std::function<void(int tag)> OnMouseDown;
  std::function<void(int tag)> OnMouseUp;

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  const int fTag;
  uint32_t fColor;
};

}  // namespace cantiva
