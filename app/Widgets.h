#pragma once
#include <QFrame>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace cantiva {

// A colour strip (TColorBox): a flat rectangle of one ARGB colour.
class TColorBox : public QFrame {
  Q_OBJECT
public:
  explicit TColorBox(QWidget* parent = nullptr);
  uint32_t Color() const { return fColor; }
  void SetColor(uint32_t argb);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  uint32_t fColor = 0xFFD3D3D3u;
};

// A round LED on a transport button; a click on it runs its button's handler.
class TLed : public QWidget {
  Q_OBJECT
public:
  explicit TLed(QWidget* parent = nullptr);
  bool Active() const { return fActive; }
  void SetActive(bool on);
  std::function<void()> OnClick;

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

private:
  bool fActive = false;
};

// A framework timer of the UI thread with the Tag of the multi-step handlers.
// Enabling a running timer changes nothing.
class TUiTimer : public QObject {
  Q_OBJECT
public:
  TUiTimer(int intervalMs, QObject* parent = nullptr);
  bool Enabled() const { return fTimer.isActive(); }
  void SetEnabled(bool on);
  int Interval() const { return fTimer.interval(); }
  int Tag = 0;
  std::function<void()> OnTimer;

private:
  QTimer fTimer;
};

}  // namespace cantiva

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QIcon>
#include <QPushButton>

namespace cantiva {

// A button whose double-click event comes first and its click right after.
class TSpeedButton : public QPushButton {
  Q_OBJECT
public:
  using QPushButton::QPushButton;
  std::function<void()> OnDblClick;

protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override;
};

// A mode button whose image comes and goes (the cross of a mode that is
// off): its size and its caption keep the image's room, so nothing moves.
class TModeButton : public QPushButton {
  Q_OBJECT
public:
  TModeButton(const QString& caption, const QIcon& image, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QIcon fImage;
};

// A list whose current item, when it does not fit, ends in "…"; its hint
// is the whole item.
class TElideComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TElideComboBox(QWidget* parent = nullptr);
  // The current item as it is drawn.
  QString ShownText() const;

protected:
  void paintEvent(QPaintEvent*) override;
};

// A label whose text, when it does not fit, is cut in the middle, so the
// start and the end stay readable; SetCaption gives the whole text as hint.
class TElideLabel : public QLabel {
  Q_OBJECT
public:
  using QLabel::QLabel;
  void SetCaption(const QString& text, const QString& hint);
  QSize minimumSizeHint() const override;
  // The text as it is drawn.
  QString ShownText() const;

protected:
  void paintEvent(QPaintEvent*) override;
};

// The tempo box: 20.0 to 160.0 shown with one decimal; only the arrow keys change
// it from the keyboard, and a double-click is reported.
class TTempoBox : public QDoubleSpinBox {
  Q_OBJECT
public:
  explicit TTempoBox(QWidget* parent = nullptr);
  std::function<void()> OnDblClick;
  QString textFromValue(double value) const override;
  double valueFromText(const QString& text) const override;

protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;
};

}  // namespace cantiva
