// cantiva-makequickstart: renders the quick-start guide to PDF, illustrated
// with pictures of the real main window, built offscreen with the program's
// own code, fake services, a virtual MIDI output and a null audio device.
// Usage: cantiva-makequickstart <out.pdf> <guide.html> [<song.ctv> [<its beat>]]
// An <img src="NAME"> of the guide shows the main window ("window"), a child
// widget of that object name, or the audio panel or the properties dialog
// ("FormAudio", "FormProp") or one of their children.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/PropFile.h"
#include "app/FormMain.h"
#include "app/ProgramEntry.h"
#include "midi/UnitMidiOut.h"
#include "platform/AudioBackend.h"
#include "platform/ProgramEnd.h"
#include "platform/Prompts.h"
#include "platform/Random.h"
#include "platform/Services.h"
#include "platform/VirtualMidiOut.h"
#include "platform/Waits.h"

using namespace cantiva;

namespace {

int Fail(const QString& message) {
  std::fprintf(stderr, "cantiva-makequickstart: %s\n", qPrintable(message));
  return 1;
}

// Runs the event loop for a while; a modal box that start-up opens (a first
// run's properties dialog) is closed, as a user would.
void RunEvents(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Offscreen, at twice the pixels, so the pictures stay sharp in print.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 3 || args.size() > 5)
    return Fail(u"usage: cantiva-makequickstart <out.pdf> <guide.html> [<song.ctv> [<its beat>]]"_qs);

  QFile guide(args[2]);
  if (!guide.open(QIODevice::ReadOnly)) return Fail(args[2] + u": "_qs + guide.errorString());
  const QString html = QString::fromUtf8(guide.readAll());

  // The program laid out in a temporary folder, as the tests do.
  QTemporaryDir root;
  if (!root.isValid()) return Fail(u"no temporary folder"_qs);
  QDir().mkpath(root.path() + u"/bin"_qs);
  QDir().mkpath(root.path() + u"/share/cantiva"_qs);
  TFakePrompts prompts;
  TFakeProgramEnd end;
  TSeededRandom random(1);
  TFakeWaits waits;
  TNullAudioBackend audio({u"Null Output"_qs}, {u"Null Input"_qs});
  TVirtualMidiOut midi(QStringList{u"Built-in synth"_qs});
  SetMidiOutBackend(&midi);
  TServices services;
  services.prompts = &prompts;
  services.end = &end;
  services.random = &random;
  services.waits = &waits;
  services.audio = &audio;
  services.paths = TPaths::UnderRoot(root.path(), root.path() + u"/bin/cantiva"_qs);
  services.arguments = {services.paths.ExePath};
  // A settings file, so start-up is a normal run with no modal dialogue.
  QDir().mkpath(services.paths.SettingsDir);
  TTextBuffer settings;
  settings.SetLines(PropFileLines(TPropSettings{}));
  settings.SaveToFile(services.paths.SettingsFile());

  int result = 0;
  try {
    TWindows windows = CreateWindows(services);
    TFormMain& m = *windows.FormMain;
    m.resize(1180, 620);
    m.show();
    RunEvents(1600);  // start-up dialogue and the end of start-up
    if (args.size() >= 4 && QFileInfo(args[3]).isFile()) {
      m.WillOpenProj = true;
      m.sNewProjName = QFileInfo(args[3]).absoluteFilePath();
      m.ReadProjFile();
      // A project keeps no beat list item; the picture shows the song's beat.
      if (args.size() == 5)
        for (QComboBox* list : {m.CBoxDrumBeats, m.CBoxDrumBeat1, m.CBoxDrumBeat2})
          if (const int i = list->findText(args[4]); i > 0) list->setCurrentIndex(i);
      m.ProjChange = false;
      RunEvents(300);
    }

    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    static const QRegularExpression img(QStringLiteral("<img[^>]*src=\"([^\"]+)\""));
    for (auto it = img.globalMatch(html); it.hasNext();) {
      const QString name = it.next().captured(1);
      QWidget* w = name == u"window" ? static_cast<QWidget*>(&m) : m.findChild<QWidget*>(name);
      // The audio panel and the properties dialog, each whole or a part of it.
      for (QWidget* other : {static_cast<QWidget*>(windows.FormAudio), static_cast<QWidget*>(windows.FormProp)})
        if (!w && other) w = other->objectName() == name ? other : other->findChild<QWidget*>(name);
      if (w && w->window() != &m) {
        // The dialog shows the main window's lists as its showing copies them.
        if (w->window() == windows.FormProp) windows.FormProp->FormShow();
        w->window()->ensurePolished();
        w->window()->adjustSize();
      }
      if (!w) throw std::runtime_error(("the main window has no widget \"" + name + "\"").toStdString());
      // A panel is shown down to its last control, without the stretch below.
      const QRect kids = w->childrenRect();
      const QRect part = w->isWindow() || kids.isNull()
                             ? w->rect()
                             : QRect(0, 0, w->width(), std::min(w->height(), kids.bottom() + 8));
      doc.addResource(QTextDocument::ImageResource, QUrl(name), w->grab(part).toImage());
    }
    doc.setHtml(html);

    QPdfWriter pdf(args[1]);
    pdf.setTitle(u"Cantiva Quick Start"_qs);
    pdf.setCreator(u"Cantiva"_qs);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter);
    doc.print(&pdf);
  } catch (const TProgramEnded& e) {
    result = Fail(QStringLiteral("the window ended the program (exit code %1): %2")
                      .arg(e.ExitCode).arg(prompts.Messages().join(u" | "_qs) + prompts.Notifications().join(u" | "_qs)));
  } catch (const std::exception& e) {
    result = Fail(QString::fromStdString(e.what()));
  }
  SetMidiOutBackend(nullptr);
  return result;
}
