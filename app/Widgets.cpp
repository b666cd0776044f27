#include "app/Widgets.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/Guard.h"

namespace cantiva {

TColorBox::TColorBox(QWidget* parent) : QFrame(parent) { setFixedSize(25, 3); }

void TColorBox::SetColor(uint32_t argb) {
  if (argb == fColor) return;
  fColor = argb;
  update();
}

void TColorBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(fColor));
}

TLed::TLed(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }

void TLed::SetActive(bool on) {
  if (on == fActive) return;
  fActive = on;
  update();
}

void TLed::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor c = !isEnabled() ? QColor(90, 90, 90) : fActive ? QColor(60, 230, 90) : QColor(30, 70, 40);
  p.setBrush(c);
  p.setPen(QColor(20, 20, 20));
  p.drawEllipse(rect().adjusted(1, 1, -1, -1));
}

void TLed::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && isEnabled() && OnClick) RunGuarded(OnClick);
}

TUiTimer::TUiTimer(int intervalMs, QObject* parent) : QObject(parent) {
  fTimer.setInterval(intervalMs);
  connect(&fTimer, &QTimer::timeout, this, Guarded([this] {
    if (OnTimer) OnTimer();
  }));
}

void TUiTimer::SetEnabled(bool on) {
  if (on == fTimer.isActive()) return;
  if (on)
    fTimer.start();
  else
    fTimer.stop();
}

}  // namespace cantiva

#include <QKeyEvent>
#include <QPixmap>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>
#include <QLineEdit>

namespace cantiva {

void TSpeedButton::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && OnDblClick) RunGuarded(OnDblClick);
  QPushButton::mouseDoubleClickEvent(e);
}

TModeButton::TModeButton(const QString& caption, const QIcon& image, QWidget* parent)
    : QPushButton(caption, parent), fImage(image) {
  setIcon(image);
}

// QPushButton's measure, always with the image.
QSize TModeButton::sizeHint() const {
  ensurePolished();
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.icon = fImage;
  int w = opt.iconSize.width() + 4;
  int h = opt.iconSize.height();
  const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
  w += caption.width();
  h = std::max(h, caption.height());
  opt.rect.setSize(QSize(w, h));
  return style()->sizeFromContents(QStyle::CT_PushButton, &opt, QSize(w, h), this);
}

void TModeButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionButton opt;
  initStyleOption(&opt);
  if (opt.icon.isNull()) {
    // An empty image in the cross's place keeps the caption where it was.
    QPixmap blank(opt.iconSize);
    blank.fill(Qt::transparent);
    opt.icon = QIcon(blank);
  }
  p.drawControl(QStyle::CE_PushButton, opt);
}

TElideComboBox::TElideComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::currentTextChanged, this, [this](const QString& t) { setToolTip(t); });
}

QString TElideComboBox::ShownText() const {
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  // The styles draw the text a pixel in from each side of the field.
  return fontMetrics().elidedText(opt.currentText, Qt::ElideRight, field.width() - 2);
}

void TElideComboBox::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  p.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  opt.currentText = ShownText();
  p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

void TElideLabel::SetCaption(const QString& text, const QString& hint) {
  setText(text);
  setToolTip(hint);
}

QSize TElideLabel::minimumSizeHint() const {
  // Any width will do: the text is cut to it.
  return QSize(0, QLabel::minimumSizeHint().height());
}

QString TElideLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void TElideLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  style()->drawItemText(&p, contentsRect(), int(alignment()), palette(), isEnabled(), ShownText(),
                        foregroundRole());
}

TTempoBox::TTempoBox(QWidget* parent) : QDoubleSpinBox(parent) {
  // A file's tempo (93.16) is held as it is, in single precision, while one
  // decimal is shown: six decimals keep every float of 20..160 exactly.
  setDecimals(6);
  setRange(20.0, 160.0);
  setSingleStep(1.0);
  setValue(80.0);
  setKeyboardTracking(false);
  // The text is never edited, so a paste (menu, middle click, drop) is
  // refused as typing is; the arrows and the wheel still step.
  lineEdit()->setReadOnly(true);
  lineEdit()->installEventFilter(this);
}

QString TTempoBox::textFromValue(double value) const { return locale().toString(value, 'f', 1); }

double TTempoBox::valueFromText(const QString& text) const {
  // The text shown stands for the value held, not for its rounding.
  QString shown = text;
  if (shown.startsWith(prefix())) shown.remove(0, prefix().size());
  if (shown.endsWith(suffix())) shown.chop(suffix().size());
  if (shown.trimmed() == textFromValue(value())) return value();
  return QDoubleSpinBox::valueFromText(text);
}

void TTempoBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
    QDoubleSpinBox::keyPressEvent(e);
    return;
  }
  // Typing is refused; the window's shortcuts still get their keys.
  e->ignore();
}

bool TTempoBox::eventFilter(QObject* obj, QEvent* e) {
  if (obj == lineEdit()) {
    if (e->type() == QEvent::MouseButtonDblClick) {
      if (OnDblClick) RunGuarded(OnDblClick);
      return true;
    }
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      const int key = k->key();
      if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return false;
      if (key != Qt::Key_Up && key != Qt::Key_Down) {
        keyPressEvent(k);  // refused here, passed on to the window
        return true;
      }
    }
  }
  return QDoubleSpinBox::eventFilter(obj, e);
}

}  // namespace cantiva
