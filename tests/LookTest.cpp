#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "app/FormMain.h"
#include "app/ProgramEntry.h"
#include "app/Styles.h"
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

}  // namespace
}  // namespace cantiva
