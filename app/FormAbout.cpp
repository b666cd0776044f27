/*
 * Builds the fixed-size modal About box: a style sheet for its background and label colours, and
 * four centred labels placed by absolute geometry rather than by a layout.
 */
#include "app/FormAbout.h"

#include <QLabel>

#include "app/FormMain.h"

namespace cantiva {

TFormAbout::TFormAbout(TFormMain* main)
    : QDialog(main, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("About"));
  setModal(true);
  setFixedSize(330, 160);
  // The selector QDialog#FormAbout, matched through the object name set above, limits the
  // background rule to this dialog.
  setStyleSheet(QStringLiteral("QDialog#FormAbout { background: #F7F9FB; }"
                               "QLabel { color: #4682B4; background: transparent; }"
                               "QLabel#LblProduct { font-size: 14pt; font-weight: bold; }"));

  // Each label spans the width less 10 pixels on each side (330 - 2 × 10 = 310), and the dialog
  // owns it as its parent.
  const auto label = [this](const char* name, const QString& text, int y, int h) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(10, y, 310, h);
    l->setAlignment(Qt::AlignCenter);
    return l;
  };
  LblProduct = label("LblProduct", QStringLiteral("Cantiva 1.1.1.0"), 20, 32);
  LblMaker1 = label("LblMaker1", QStringLiteral("Made by the Cantiva developers,"), 70, 20);
  LblMaker2 = label("LblMaker2", QStringLiteral("a small team of songwriters and programmers."), 92, 20);
  LblMaker3 = label("LblMaker3", QStringLiteral("Sketch a song, keep the good ones."), 114, 20);
}

}  // namespace cantiva
