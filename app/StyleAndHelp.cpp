/*
 * Builds the main window's bottom command row and handles its style list, About and Help buttons.
 * The style list takes a sheet from StyleNames and StyleSheet and applies it to the central
 * widget. Help opens a PDF beside the program with the desktop's viewer, and a missing file and a
 * failed start get different messages.
 */
#include <QBoxLayout>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

#include "app/FormAbout.h"
#include "app/FormMain.h"
#include "app/Guard.h"
#include "app/Styles.h"

namespace cantiva {

// The row runs Help, About, the style list taking the spare width, the properties button that
// BuildPropButton adds, then Exit; the buttons take no focus.
void TFormMain::BuildAppCommands(QBoxLayout* into) {
  auto* row = new QHBoxLayout;
  SpBtnHelp = new QPushButton(QStringLiteral("Help"));
  SpBtnHelp->setObjectName(QStringLiteral("SpBtnHelp"));
  SpBtnHelp->setToolTip(QStringLiteral("OpenHelpFile"));
  SpBtnHelp->setFocusPolicy(Qt::NoFocus);
  SpBtnAbout = new QPushButton(QStringLiteral("About"));
  SpBtnAbout->setObjectName(QStringLiteral("SpBtnAbout"));
  SpBtnAbout->setToolTip(QStringLiteral("About"));
  SpBtnAbout->setFocusPolicy(Qt::NoFocus);
  CBoxStyle = new QComboBox;
  CBoxStyle->setObjectName(QStringLiteral("CBoxStyle"));
  CBoxStyle->setToolTip(QStringLiteral("Application style"));
  CBoxStyle->addItems(StyleNames());
  // Index 0 is set before the currentIndexChanged connection below, so CBoxStyleChange does not
  // run while the row is built.
  CBoxStyle->setCurrentIndex(0);
  row->addWidget(SpBtnHelp);
  row->addWidget(SpBtnAbout);
  row->addWidget(CBoxStyle, 1);
  BuildPropButton(row);
  SpBtnClose = new QPushButton(QStringLiteral("Exit"));
  SpBtnClose->setObjectName(QStringLiteral("SpBtnClose"));
  SpBtnClose->setToolTip(QStringLiteral("Close"));
  SpBtnClose->setFocusPolicy(Qt::NoFocus);
  row->addWidget(SpBtnClose);
  connect(SpBtnClose, &QPushButton::clicked, this, Guarded([this](auto&&...) { SpBtnCloseClick(); }));
  into->addLayout(row);
  connect(SpBtnHelp, &QPushButton::clicked, this, Guarded([this](auto&&...) { SpBtnHelpClick(); }));
  connect(SpBtnAbout, &QPushButton::clicked, this, Guarded([this](auto&&...) { SpBtnAboutClick(); }));
  connect(CBoxStyle, &QComboBox::currentIndexChanged, this, Guarded([this](auto&&...) { CBoxStyleChange(); }));
}

// The main window's style lives on its central widget, so the dialogs the
// main window owns keep the program's style.
void TFormMain::CBoxStyleChange() {
  const int index = CBoxStyle->currentIndex();
  // An index outside the list, such as -1 for no selection, leaves the current style; index 0
  // clears the sheet.
  if (index < 0 || index >= StyleNames().size()) return;
  centralWidget()->setStyleSheet(index == 0 ? QString() : StyleSheet(index));
}

void TFormMain::SpBtnAboutClick() { FormAbout->exec(); }

void TFormMain::SpBtnHelpClick() {
  const QString path = sAppDir + QStringLiteral("/CantivaQuickStart.pdf");
  if (!QFileInfo(path).isFile()) {
    Svc.prompts->Message(QStringLiteral("The quick-start guide could not be found: ") + path);
    return;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    Svc.prompts->Message(QStringLiteral(
        "No program to show PDF files could be started. The quick-start guide is ") + path);
}

}  // namespace cantiva
