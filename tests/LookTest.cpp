#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "app/FormMain.h"
#include "app/FormProp.h"
#include "app/ProgramEntry.h"
#include "app/Styles.h"
#include "app/Widgets.h"
#include "platform/QtPrompts.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"

namespace cantiva {
namespace {

struct TLookWindow {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;

  void Style(int index) {
    m.CBoxStyle->setCurrentIndex(index);
    QApplication::processEvents();
  }
};

// Relative luminance and contrast ratio as the usual accessibility rules
// define them.
double Luminance(QColor c) {
  const auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}
double Contrast(QColor a, QColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The face of a button, beside its caption and inside its border.
QColor Face(const QImage& img) { return img.pixelColor(img.width() - 4, img.height() / 2); }

// How close the picture comes to a colour: the least sum of channel differences.
int Nearest(const QImage& img, QColor c) {
  int best = 3 * 255;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor p = img.pixelColor(x, y);
      best = std::min(best, std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) +
                                std::abs(p.blue() - c.blue()));
    }
  return best;
}

double ChangedShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1.0;
  int changed = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
  return double(changed) / (a.width() * a.height());
}

TEST(Look, TrackButtonCaptionsReadInEveryStyle) {
  const QColor idle(0xA9, 0xA9, 0xA9), pressed(0x00, 0xBF, 0xFF);
  TLookWindow x;
  for (int style = 0; style < StyleNames().size(); ++style) {
    SCOPED_TRACE(StyleNames()[style].toStdString());
    x.Style(style);
    ASSERT_TRUE(x.m.SpBtnTrack[1]->isChecked());
    const QImage on = Grab(x.m.SpBtnTrack[1]), off = Grab(x.m.SpBtnTrack[2]);
    // The captions are drawn in their own colours...
    EXPECT_LE(Nearest(on, pressed), 30);
    EXPECT_LE(Nearest(off, idle), 30);
    // ...on faces they stand out from.
    EXPECT_GE(Contrast(Face(on), pressed), 3.0) << Face(on).name().toStdString();
    EXPECT_GE(Contrast(Face(off), idle), 3.0) << Face(off).name().toStdString();
  }
}

TEST(Look, DisabledTrackControlsLookDisabled) {
  TLookWindow x;
  for (int style = 0; style < StyleNames().size(); ++style) {
    SCOPED_TRACE(StyleNames()[style].toStdString());
    x.Style(style);
    const std::vector<QWidget*> controls = {x.m.SpBtnTrack[1], x.m.SpBtnTrack[2], x.m.CBoxInstrTr[1],
                                            x.m.CBoxInstrTr[3]};
    std::vector<QImage> enabled;
    for (QWidget* w : controls) enabled.push_back(Grab(w));
    x.m.BtnChSelect->click();  // the mode disables them
    for (size_t i = 0; i < controls.size(); ++i) {
      ASSERT_FALSE(controls[i]->isEnabled());
      EXPECT_GE(ChangedShare(enabled[i], Grab(controls[i])), 0.5) << controls[i]->objectName().toStdString();
    }
    x.m.BtnChSelect->click();
  }
}

TEST(Look, KeyboardModesLookPressedWhileOn) {
  TLookWindow x;
  for (int style = 0; style < StyleNames().size(); ++style) {
    SCOPED_TRACE(StyleNames()[style].toStdString());
    x.Style(style);
    for (QPushButton* mode : {x.m.BtnChSelect, x.m.BtnVelocity}) {
      SCOPED_TRACE(mode->objectName().toStdString());
      ASSERT_FALSE(mode->isChecked());
      EXPECT_FALSE(mode->icon().isNull());
      const QColor off = Face(Grab(mode));
      mode->setDown(true);
      const QColor held = Face(Grab(mode));
      mode->setDown(false);
      mode->click();
      EXPECT_TRUE(mode->isChecked());
      EXPECT_TRUE(mode->icon().isNull());
      const QColor on = Face(Grab(mode));
      EXPECT_EQ(on, held) << on.name().toStdString() << " " << held.name().toStdString();
      EXPECT_GE(Contrast(on, off), 1.35) << on.name().toStdString() << " " << off.name().toStdString();
      mode->click();
    }
  }
}

// Runs act once the modal window that the call opens is up; act closes it.
void WhileModal(const std::function<void(QWidget&)>& act, const std::function<void()>& open) {
  bool ran = false;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(box, 1000));
    ran = true;
    act(*box);
    if (box->isVisible()) {
      ADD_FAILURE() << "the window stayed open";
      box->close();
    }
  });
  open();
  EXPECT_TRUE(ran) << "no modal window came up";
}

// The width a combo box gives its text.
int TextRoom(QComboBox* list) {
  QStyleOptionComboBox opt;
  opt.initFrom(list);
  opt.editable = list->isEditable();
  opt.frame = list->hasFrame();
  opt.currentText = list->currentText();
  return list->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, list).width();
}

TEST(Look, PropertiesDialogFitsWhatItShows) {
  TLookWindow x;
  TFormProp& d = *x.w.FormProp;
  const auto check = [&](QWidget&, const char* when) {
    SCOPED_TRACE(when);
    d.CBoxGroup->setCurrentIndex(14);
    QApplication::processEvents();
    ASSERT_EQ(d.CBoxGroup->currentText(), "113-120 Percussive");
    EXPECT_GE(TextRoom(d.CBoxGroup), d.CBoxGroup->fontMetrics().horizontalAdvance(d.CBoxGroup->currentText()));
    // Nothing but the margin below OK and Cancel.
    const int below = d.height() - d.SpBtnOK->mapTo(&d, QPoint(0, d.SpBtnOK->height())).y();
    EXPECT_LE(below, d.layout()->contentsMargins().bottom());
    d.reject();
  };
  // The first opening fills the lists as it shows; Rec shows the dialog with
  // its hint, which closing hides again.
  WhileModal([&](QWidget& w) { check(w, "first"); }, [&] { x.m.BtnPropClick(); });
  d.LblRec->setVisible(true);
  WhileModal([&](QWidget& w) { check(w, "with the record hint"); }, [&] { x.m.BtnPropClick(); });
  ASSERT_FALSE(d.LblRec->isVisible());
  WhileModal([&](QWidget& w) { check(w, "after the hint"); }, [&] { x.m.BtnPropClick(); });
}

// The lines of the box's text as the label lays it out.
QStringList LinesOf(QLabel* label) {
  QTextDocument doc;
  doc.setDefaultFont(label->font());
  QTextOption wrap = doc.defaultTextOption();
  wrap.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
  doc.setDefaultTextOption(wrap);
  if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text()))
    doc.setHtml(label->text());
  else
    doc.setPlainText(label->text());
  doc.setDocumentMargin(0);
  doc.setTextWidth(label->contentsRect().width());
  doc.documentLayout();  // lays the text out
  QStringList lines;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (int i = 0; i < b.layout()->lineCount(); ++i) {
      const QTextLine l = b.layout()->lineAt(i);
      lines << b.text().mid(l.textStart(), l.textLength()).remove(QChar(0x2060)).trimmed();
    }
  return lines;
}

TEST(Look, HelpMessageKeepsTheGuidesPathOnOneLine) {
  TLookWindow x;
  x.m.sAppDir = QStringLiteral("/home/someone/programs/music/sketching/cantiva-1.1.1.0-linux-x86_64/bin");
  const QString path = x.m.sAppDir + QStringLiteral("/CantivaQuickStart.pdf");
  TQtPrompts real;
  real.SetParent(&x.m);
  x.m.Svc.prompts = &real;
  QStringList lines;
  WhileModal(
      [&](QWidget& box) {
        lines = LinesOf(box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
        box.close();
      },
      [&] { x.m.SpBtnHelpClick(); });
  x.m.Svc.prompts = &x.t.prompts;
  EXPECT_TRUE(lines.contains(path) || (lines.size() == 1 && lines[0].endsWith(path))) << lines.join('|').toStdString();
}

TEST(Look, MainWindowFitsA1280x720Screen) {
  // A desktop takes a panel of up to 40 px from the screen and frames the
  // window with borders of up to 8 px and a title bar of up to 32 px.
  const QSize usable(1280, 720 - 40);
  const QSize frame(2 * 8, 32 + 8);
  TLookWindow x;
  // A long song name is cut, not a reason for a wider window.
  x.m.LblProj->setText(QStringLiteral("Project: ") + QString(120, QLatin1Char('x')) + QStringLiteral(".ctv"));
  for (int style = 0; style < StyleNames().size(); ++style) {
    x.Style(style);
    for (bool modesOn : {false, true}) {
      if (modesOn != x.m.BtnChSelect->isChecked()) x.m.BtnChSelect->click();
      if (modesOn != x.m.BtnVelocity->isChecked()) x.m.BtnVelocity->click();
      const QSize least = x.m.minimumSizeHint() + frame;
      EXPECT_LE(least.width(), usable.width()) << StyleNames()[style].toStdString() << " " << modesOn;
      EXPECT_LE(least.height(), usable.height()) << StyleNames()[style].toStdString() << " " << modesOn;
    }
  }
}

// Where a widget stands in the main window.
QRect Place(const TFormMain& m, const QWidget* w) { return QRect(w->mapTo(&m, QPoint(0, 0)), w->size()); }

// A mode switching on or off moves nothing: the buttons keep their width
// and place, and so do the panels around them and the transport's controls.
TEST(Look, KeyboardModesMoveNothing) {
  TLookWindow x;
  x.m.resize(1196, 700);
  x.m.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&x.m));
  const std::vector<QWidget*> watched = {x.m.BtnChSelect, x.m.BtnVelocity, x.m.PanelSong, x.m.PanelTransport,
                                         x.m.SpBtnPlay,   x.m.UpDownBPM,   x.m.PanelProj};
  for (int style = 0; style < StyleNames().size(); ++style) {
    SCOPED_TRACE(StyleNames()[style].toStdString());
    x.Style(style);
    std::vector<QRect> before;
    for (QWidget* w : watched) before.push_back(Place(x.m, w));
    for (QPushButton* mode : {x.m.BtnChSelect, x.m.BtnVelocity}) {
      SCOPED_TRACE(mode->objectName().toStdString());
      for (int flip = 0; flip < 2; ++flip) {
        mode->click();
        QApplication::processEvents();
        for (size_t i = 0; i < watched.size(); ++i)
          EXPECT_EQ(Place(x.m, watched[i]), before[i]) << watched[i]->objectName().toStdString() << " flip " << flip;
      }
    }
  }
}

// The window's controls keep their sizes and stand as one centred block,
// at the smallest usual size and maximized alike; the strips stay 114 x 70.
TEST(Look, WindowIsComposedSmallAndMaximized) {
  TLookWindow x;
  x.m.show();
  for (const QSize size : {QSize(1196, 700), QSize(1920, 1040), QSize(2560, 1400)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    x.m.resize(size);
    QApplication::processEvents();
    ASSERT_EQ(x.m.size(), size);
    const QRect top = Place(x.m, x.m.PanelProj).united(Place(x.m, x.m.PanelTransport));
    const QRect seq = Place(x.m, x.m.PanelMixer);
    const QRect all = top.united(seq);
    const QRect client = x.m.centralWidget()->geometry();
    EXPECT_LE(std::abs((all.left() - client.left()) - (client.right() - all.right())), 1);
    EXPECT_LE(std::abs((all.top() - client.top()) - (client.bottom() - all.bottom())), 1);
    EXPECT_EQ(seq.left(), top.left());
    EXPECT_EQ(seq.right(), top.right());
    // The keys and the strips stand in the middle of the sequencer panel.
    const QRect keys = Place(x.m, x.m.PanelKeys);
    EXPECT_LE(std::abs((keys.left() - seq.left()) - (seq.right() - keys.right())), 1);
    for (int track = 1; track <= 12; ++track) {
      const QWidget* strip = x.m.TrackBarVol[track]->parentWidget();
      EXPECT_EQ(strip->size(), QSize(114, 70)) << track;
      EXPECT_TRUE(seq.contains(Place(x.m, strip))) << track;
    }
  }
}

// An instrument or drum name shows whole or ends in "…", and its hint is
// the whole name; the project label is cut in its middle, its hint whole.
TEST(Look, LongNamesAreCutVisiblyAndShownWholeInTheirHints) {
  TLookWindow x;
  x.m.resize(1196, 700);
  x.m.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&x.m));
  for (int style = 0; style < StyleNames().size(); ++style) {
    SCOPED_TRACE(StyleNames()[style].toStdString());
    x.Style(style);
    std::vector<TElideComboBox*> lists;
    for (int track = 1; track <= 4; ++track) lists.push_back(static_cast<TElideComboBox*>(x.m.CBoxInstrTr[track]));
    for (int track = 5; track <= 12; ++track) lists.push_back(static_cast<TElideComboBox*>(x.m.CBoxDrum[track]));
    for (TElideComboBox* list : lists) {
      for (const int index : {25, 33, 0, 12}) {
        list->setCurrentIndex(index);
        const QString whole = list->currentText(), shown = list->ShownText();
        SCOPED_TRACE(whole.toStdString());
        EXPECT_EQ(list->toolTip(), whole);
        if (shown != whole) {
          EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
          EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
        }
        EXPECT_LE(list->fontMetrics().horizontalAdvance(shown), TextRoom(list)) << shown.toStdString();
      }
    }
    x.m.CBoxInstrTr[2]->setCurrentIndex(25);
    EXPECT_NE(static_cast<TElideComboBox*>(x.m.CBoxInstrTr[2])->ShownText(), QStringLiteral("26 Acoustic Guitar (steel)"))
        << "the test's long name fits: it tests nothing";
  }
  const QString name = QStringLiteral("A very long song name that a strip of the project panel cannot hold.ctv");
  x.m.sProjName = x.t.services.paths.ProjectDir + QLatin1Char('/') + name;
  ASSERT_TRUE(x.m.WriteProjFile());
  EXPECT_EQ(x.m.LblProj->text(), QStringLiteral("Project: ") + name);
  EXPECT_EQ(x.m.LblProj->toolTip(), name);
  const QString shown = x.m.LblProj->ShownText();
  ASSERT_NE(shown, x.m.LblProj->text());
  const qsizetype cut = shown.indexOf(QChar(0x2026));
  ASSERT_GT(cut, 0) << shown.toStdString();
  EXPECT_TRUE(x.m.LblProj->text().startsWith(shown.left(cut)));
  EXPECT_TRUE(x.m.LblProj->text().endsWith(shown.mid(cut + 1))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral(".ctv")));
  EXPECT_LE(x.m.LblProj->fontMetrics().horizontalAdvance(shown), x.m.LblProj->contentsRect().width());
}

}  // namespace
}  // namespace cantiva
