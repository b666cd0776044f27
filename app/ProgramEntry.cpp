#include "app/ProgramEntry.h"

#include <QApplication>
#include <QLabel>
#include <QStyleFactory>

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

int ProgramEntry(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Cantiva"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  TQtPrompts prompts;
  // An error a UI handler raises is shown in a box and ends at the handler.
  SetHandlerErrorPrompts(&prompts);
  TProcessEnd end;
  TClockRandom random;
  TSteadyWaits waits;
  std::unique_ptr<IAudioBackend> audio = MakePortAudioBackend();
  // 128-frame buffers (2.7 ms at 48 kHz): a key waits at most that long for
  // the callback that plays it.
  TAudioEngine engine(*audio, {48000, 128});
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
