#include "app/ProgramEntry.h"

#include <QApplication>
#include <QLabel>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/FormProp.h"
#include "app/Guard.h"
#include "audio/AudioEngine.h"
#include "audio/PlayGraph.h"
#include "midi/UnitMidiIn.h"
#include "midi/UnitMidiOut.h"
#include "platform/AlsaMidiIn.h"
#include "platform/QtPrompts.h"
#include "audio/SystemMidiOut.h"

namespace cantiva {

TWindows CreateWindows(TServices& services) {
  TWindows w;
  w.FormMain = std::make_unique<TFormMain>(services);
  TFormMain* m = w.FormMain.get();
  w.FormAudio = m->FormAudio = new TFormAudio(m);
  w.FormProp = m->FormProp = new TFormProp(m);
  w.FormAbout = m->FormAbout = new TFormAbout(m);
  w.FormDlg = m->FormDlg = new TFormDlg(m);
  return w;
}

namespace {

// Qt aborts when its platform plugin finds no display; the program ends
// with a line that says so and exit code 1 instead.
[[noreturn]] void EndNoDisplay(const QByteArray& reason) {
  std::fprintf(stderr, "cantiva: no display: %s\n", reason.constData());
  std::fflush(stderr);
  std::_Exit(1);
}

QByteArray PlatformName(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return argv[i + 1];
  return qgetenv("QT_QPA_PLATFORM");
}

// The platform plugin's last word before it gave up, e.g. "could not
// connect to display :9".
QByteArray gPlatformWarning;

void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const bool platform = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
  if (type == QtFatalMsg)
    EndNoDisplay(!gPlatformWarning.isEmpty() ? gPlatformWarning : text.section(QLatin1Char('\n'), 0, 0).toLocal8Bit());
  if (platform && type != QtDebugMsg && type != QtInfoMsg) gPlatformWarning = text.trimmed().toLocal8Bit();
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// Builds the application, or ends without a display.
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv) {
  const QByteArray platform = PlatformName(argc, argv);
  const bool x11 = platform.startsWith("xcb") || (platform.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
  if (x11 && qEnvironmentVariableIsEmpty("DISPLAY")) EndNoDisplay("DISPLAY is not set");
  const QtMessageHandler previous = qInstallMessageHandler(StartupMessages);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  return app;
}

}  // namespace

int ProgramEntry(int argc, char** argv) {
  const std::unique_ptr<QApplication> application = MakeApplication(argc, argv);
  // The audio system's device scan runs while the window is built.
  std::unique_ptr<IAudioBackend> audio = MakePortAudioBackend();
  QApplication& app = *application;
  QApplication::setApplicationName(QStringLiteral("Cantiva"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  TQtPrompts prompts;
  // An error a UI handler raises is shown in a box and ends at the handler.
  SetHandlerErrorPrompts(&prompts);
  TProcessEnd end;
  TClockRandom random;
  TSteadyWaits waits;
  // The output never rests: a sink that lost its only low-latency stream can
  // sleep for seconds before it takes the next one's sound, and silence
  // costs little.
  TAudioEngine engine(*audio, TAudioEngine::kProgramFormat);
  end.Underruns = [&engine] { return engine.Underruns(); };
  TPlayGraph playGraph(engine);
  // The built-in synth is MIDI output device 0, then the system's ports.
  std::unique_ptr<IMidiOutBackend> midiOut = MakeSystemMidiOutBackend(engine);
  SetMidiOutBackend(midiOut.get());
  TAlsaMidiInBackend midiIn;
  SetMidiInBackend(&midiIn);

  TServices services;
  services.prompts = &prompts;
  services.end = &end;
  services.random = &random;
  services.waits = &waits;
  services.audio = audio.get();
  services.engine = &engine;
  services.playGraph = &playGraph;
  services.paths = TPaths::System(QCoreApplication::applicationFilePath());
  services.arguments = QCoreApplication::arguments();

  TWindows windows = CreateWindows(services);
  prompts.SetParent(windows.FormMain.get());
  prompts.SetQuestionBox([box = windows.FormDlg](const QString& text) { return box->Ask(text); });
  // Rec shows the properties dialog with its record hint; closing it hides the hint.
  windows.FormMain->ShowRecProperties = [m = windows.FormMain.get()] {
    m->FormProp->LblRec->setVisible(true);
    m->BtnPropClick();
  };
  windows.FormMain->showMaximized();
  return app.exec();
}

}  // namespace cantiva
