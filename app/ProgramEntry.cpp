#include "app/ProgramEntry.h"

#include <QApplication>
#include <QStyleFactory>

#include "audio/AudioEngine.h"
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

// Errors raised by a handler on the UI thread are shown in an error box and
// the program goes on.
class TApplication final : public QApplication {
public:
  using QApplication::QApplication;
  Prompts* prompts = nullptr;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const TProgramEnded&) {
      throw;
    } catch (const std::exception& e) {
      if (prompts) prompts->Message(QString::fromUtf8(e.what()));
    }
    return false;
  }
};

}  // namespace

int ProgramEntry(int argc, char** argv) {
  TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Cantiva"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  TQtPrompts prompts;
  app.prompts = &prompts;
  TProcessEnd end;
  TClockRandom random;
  TSteadyWaits waits;
  std::unique_ptr<IAudioBackend> audio = MakePortAudioBackend();
  TAudioEngine engine(*audio);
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
  services.paths = TPaths::System(QCoreApplication::applicationFilePath());
  services.arguments = QCoreApplication::arguments();

  TWindows windows = CreateWindows(services);
  prompts.SetParent(windows.FormMain.get());
  windows.FormMain->showMaximized();
  return app.exec();
}

}  // namespace cantiva
