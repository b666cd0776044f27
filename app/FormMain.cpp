/*
 * Builds the main window and runs its start-up. The constructor creates the post queue, lays out
 * every widget, sets start values, chooses a capture device and wires the audio graph. The first
 * show then opens the playback and MIDI devices and loads the settings. Widgets are made in
 * BuildLayout and its helpers and kept in the window's members, with their signals connected
 * through Guarded wrappers. Values shared with the sequencer side, such as KeyIndex, SelTrack and
 * Root, are written under FCriticalSection. The end of a generator starts the six-strip done
 * animation.
 */
#include "app/FormMain.h"

#include <QScopeGuard>

#include <QButtonGroup>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

#include "app/CommandLine.h"
#include "app/DoneAnimation.h"
#include "app/Guard.h"
#include "app/LevelGauge.h"
#include "app/Instruments.h"
#include "app/Keyboard.h"
#include "app/MixerButton.h"
#include "app/SecondaryForms.h"
#include "app/Styles.h"
#include "app/SongSettings.h"
#include "project/BeatLibrary.h"
#include "midi/UnitMIDI.h"
#include "midi/UnitMidiOut.h"
#include "audio/AudioEngine.h"
#include "midi/WaveTimer.h"
#include "sequencer/PlayHost.h"

namespace cantiva {

namespace {

// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in one expression.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The margins inside the three panels of the top row.
const QMargins kPanelMargins(6, 4, 6, 6);

// Command buttons never take keyboard focus, so clicking one leaves focus where it was.
QPushButton* Button(const char* name, const QString& caption, const QString& hint) {
  auto* b = Named(new QPushButton(caption), name);
  b->setToolTip(hint);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

}  // namespace

// FormCreate fills widgets that BuildLayout creates, such as CBoxPlay and ILLedPlay, so the layout
// has to be built first.
TFormMain::TFormMain(TServices& services) : QMainWindow(nullptr), Svc(services) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QStringLiteral("Cantiva"));
  CreatePostQueue();
  BuildLayout();
  FormCreate();
  ChooseFirstCaptureDevice();
  WireAudioGraph();
}


// Returns the six strip boxes in their on-screen order from left to right, the indices
// DoneAnimationStep steps through.
std::array<TColorBox*, 6> TFormMain::ColorBoxes() const {
  return {ColorBox1, ColorBox2, ColorBox3, ColorBox4, ColorBox5, ColorBox6};
}

void TFormMain::BuildLayout() {
  // The first style comes with the window and dresses every window of the
  // program; the others dress the main window only. It is set before the
  // first widget, which would otherwise be dressed twice.
  const QString base = StyleSheet(0);
  // Comparing first avoids setting an identical application sheet again, which would make Qt
  // re-polish every widget.
  if (qApp->styleSheet() != base) qApp->setStyleSheet(base);

  // The controls keep their own sizes, so a larger window centres them as
  // one block, rather than leaving its right and lower parts blank.
  auto* central = new QWidget(this);
  auto* centre = new QGridLayout(central);
  centre->setContentsMargins(0, 0, 0, 0);
  // The stretch rows 0 and 2 and columns 0 and 2 take all spare room, while the Maximum policy
  // holds the block at its size hint in cell (1, 1), so it stays centred.
  centre->setRowStretch(0, 1);
  centre->setRowStretch(2, 1);
  centre->setColumnStretch(0, 1);
  centre->setColumnStretch(2, 1);
  auto* block = Named(new QWidget, "PanelBlock");
  block->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  centre->addWidget(block, 1, 1);
  auto* outer = new QVBoxLayout(block);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->setSpacing(6);

  // Top row: project, song settings with generators, transport. Its spacing
  // is tight enough for the window to fit a 1280 x 720 screen.
  auto* top = new QHBoxLayout;
  top->setSpacing(6);

  PanelProj = Named(new QGroupBox(QStringLiteral("Project")), "PanelProj");
  {
    auto* v = new QVBoxLayout(PanelProj);
    v->setContentsMargins(kPanelMargins);
    SpBtnSaveProj = Button("SpBtnSaveProj", QStringLiteral("Save"), QStringLiteral("Save project"));
    SpBtnSaveProj->setEnabled(false);
    PanelProj2 = Named(new QWidget, "PanelProj2");
    auto* panel2 = new QVBoxLayout(PanelProj2);
    panel2->setContentsMargins(0, 0, 0, 0);
    LblProj = Named(new TElideLabel(QStringLiteral("Project:")), "LblProj");
    // A long song name is cut in its middle rather than widening the window.
    LblProj->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    panel2->addWidget(LblProj);
    auto* strips = new QHBoxLayout;
    panel2->addLayout(strips);
    strips->setContentsMargins(0, 0, 0, 0);
    strips->setSpacing(2);
    // Pointers to the six members let one loop create, name and place ColorBox1 to ColorBox6.
    TColorBox** boxes[6] = {&ColorBox1, &ColorBox2, &ColorBox3, &ColorBox4, &ColorBox5, &ColorBox6};
    for (int i = 0; i < 6; ++i) {
      *boxes[i] = new TColorBox;
      (*boxes[i])->setObjectName(QStringLiteral("ColorBox%1").arg(i + 1));
      strips->addWidget(*boxes[i]);
    }
    // ColorBox1 is leftmost, and the stretch after the strips keeps them packed to the left.
    strips->addStretch();
    v->addWidget(PanelProj2);
    BuildProjectCommands(v);
    BuildAppCommands(v);
    v->addStretch();
  }
  top->addWidget(PanelProj);

  PanelSong = Named(new QGroupBox(QStringLiteral("Song")), "PanelSong");
  {
    auto* g = new QGridLayout(PanelSong);
    g->setContentsMargins(kPanelMargins);
    CBoxRoot1 = Named(new QComboBox, "CBoxRoot1");
    CBoxRoot1->addItems(RootNames());
    CBoxRoot1->setCurrentIndex(DefaultRootIndex);
    CBoxRoot1->setToolTip(QStringLiteral("Root note"));
    CBoxKey1 = Named(new QComboBox, "CBoxKey1");
    CBoxKey1->addItems({QStringLiteral("Major"), QStringLiteral("Minor")});
    CBoxKey1->setCurrentIndex(0);
    CBoxKey1->setToolTip(QStringLiteral("Key"));
    SpinWidth1 = Named(new QSpinBox, "SpinWidth1");
    // Width runs from 3 to 17 and density from 1 to 40; each starts at its maximum.
    SpinWidth1->setRange(3, 17);
    SpinWidth1->setValue(17);
    SpinWidth1->setToolTip(QStringLiteral("Scale width"));
    SpinDens1 = Named(new QSpinBox, "SpinDens1");
    SpinDens1->setRange(1, 40);
    SpinDens1->setValue(40);
    SpinDens1->setToolTip(QStringLiteral("Density"));
    // Captions fill row 0 and their controls row 1, one column per setting; the generator, beat
    // and track rows below span all four columns.
    g->addWidget(new QLabel(QStringLiteral("Root")), 0, 0);
    g->addWidget(CBoxRoot1, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("Key")), 0, 1);
    g->addWidget(CBoxKey1, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Width")), 0, 2);
    g->addWidget(SpinWidth1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Density")), 0, 3);
    g->addWidget(SpinDens1, 1, 3);
    auto* gens = new QHBoxLayout;
    SpBtnMel = Button("SpBtnMel", QStringLiteral("Melody"), QStringLiteral("Track 1 Melody"));
    gens->addWidget(SpBtnMel);
    SpBtnPick = Button("SpBtnPick", QStringLiteral("Pick"),
                       QStringLiteral("Track 2 Virtual finger picking"));
    gens->addWidget(SpBtnPick);
    SpBtnChord = Button("SpBtnChord", QStringLiteral("Chord"),
                        QStringLiteral("Track 3 Chord progression"));
    gens->addWidget(SpBtnChord);
    SpBtnBass = Button("SpBtnBass", QStringLiteral("Bass"), QStringLiteral("Track 4 Bass line"));
    gens->addWidget(SpBtnBass);
    SpBtnSong = Button("SpBtnSong", QStringLiteral("Song"), QStringLiteral("Create song"));
    gens->addSpacing(12);
    gens->addWidget(SpBtnSong);
    gens->addStretch();
    g->addLayout(gens, 2, 0, 1, 4);
    auto* beats = new QHBoxLayout;
    beats->addWidget(new QLabel(QStringLiteral("Beats")));
    // Each beat list gets stretch 1, so the three lists share the row's width equally, each at
    // least 110 pixels wide.
    auto beatList = [&](QComboBox*& box, const char* name, TBeatList which) {
      box = Named(new QComboBox, name);
      box->addItems(BeatListItems(which));
      box->setToolTip(QStringLiteral("Beat library"));
      box->setMinimumWidth(110);
      beats->addWidget(box, 1);
    };
    beatList(CBoxDrumBeats, "CBoxDrumBeats", TBeatList::DrumBeats);
    beatList(CBoxDrumBeat1, "CBoxDrumBeat1", TBeatList::DrumBeat1);
    beatList(CBoxDrumBeat2, "CBoxDrumBeat2", TBeatList::DrumBeat2);
    g->addLayout(beats, 3, 0, 1, 4);
    auto* tracks = new QHBoxLayout;
    tracks->setSpacing(0);
    // The exclusive group keeps one track button pressed at a time; its ids are the track numbers
    // 1 to 4, which the idToggled handler stores as SelTrack.
    GroupTrack = new QButtonGroup(PanelSong);
    GroupTrack->setExclusive(true);
    for (int track = 1; track <= 4; ++track) {
      auto* btn = new TSpeedButton(QStringLiteral("Track %1").arg(track));
      btn->setObjectName(QStringLiteral("SpBtnTrack%1").arg(track));
      btn->setToolTip(QStringLiteral("View track %1 notes").arg(track));
      btn->setCheckable(true);
      btn->setFocusPolicy(Qt::NoFocus);
      btn->setFixedSize(70, 20);
      btn->setFont(QFont(QStringLiteral("Arial Narrow"), 8));
      // Every style gives the track buttons their captions' colours.
      btn->setProperty("track", true);
      GroupTrack->addButton(btn, track);
      // SpBtnTrack is indexed from 1, so slot 0 is never filled here.
      SpBtnTrack[track] = btn;
      tracks->addWidget(btn);
    }
    tracks->addSpacing(6);
    BuildKeyboardModes(tracks);
    tracks->addStretch();
    g->addLayout(tracks, 4, 0, 1, 4);
  }
  top->addWidget(PanelSong, 1);

  PanelTransport = Named(new QGroupBox(QStringLiteral("Transport")), "PanelTransport");
  auto* transportRows = new QVBoxLayout(PanelTransport);
  transportRows->setContentsMargins(kPanelMargins);
  BuildTransport(transportRows);
  top->addWidget(PanelTransport);
  outer->addLayout(top);

  // The sequencer area: the on-screen keyboard above two rows of mixer
  // strips; the melodic strips carry the instrument lists.
  PanelMixer = Named(new QGroupBox(QStringLiteral("Sequencer")), "PanelMixer");
  {
    auto* seq = new QVBoxLayout(PanelMixer);
    seq->setSpacing(6);
    PanelKeys = Named(new QWidget, "PanelKeys");
    PanelKeys->setFixedSize(kKeyPanelWidth, kKeyPanelHeight);
    BuildKeys();
    seq->addWidget(PanelKeys, 0, Qt::AlignHCenter);
    BuildMixer(seq);
  }
  outer->addWidget(PanelMixer);

  // The hidden panel: lists that hold state, never shown.
  PanelTest = Named(new QWidget(central), "PanelTest");
  PanelTest->hide();
  CBoxPlay = Named(new QComboBox(PanelTest), "CBoxPlay");
  CBoxMOut = Named(new QComboBox(PanelTest), "CBoxMOut");
  SpinBoxCh = Named(new QSpinBox(PanelTest), "SpinBoxCh");
  SpinBoxCh->setRange(1, 16);
  SpinBoxCh->setValue(1);
  CBoxMInstr = Named(new QComboBox(PanelTest), "CBoxMInstr");
  CBoxMInstr->addItems(InstrumentNames());
  // CheckBoxMIn is filled from 1 to 10, so slot 0 is left empty by this loop.
  for (int k = 1; k <= 10; ++k) {
    CheckBoxMIn[k] = new QCheckBox(PanelTest);
    CheckBoxMIn[k]->setObjectName(QStringLiteral("CheckBoxMIn%1").arg(k));
    CheckBoxMIn[k]->setVisible(false);
  }
  // Both lists are connected before FormCreate fills CBoxPlay, so its addItems there already fires
  // CBoxPlayChange; FormShowSteps blocks CBoxMOut's signals while refilling it and then calls
  // CBoxMOutChange once itself.
  connect(CBoxPlay, &QComboBox::currentIndexChanged, this, Guarded([this] { CBoxPlayChange(); }));
  connect(CBoxMOut, &QComboBox::currentIndexChanged, this, Guarded([this] { CBoxMOutChange(); }));
  BuildPropControls();

  CreateTimers();

  // The first argument is the period in milliseconds; TimerOpen's 50 matches the 50 ms tick of the
  // done animation.
  TimerOpen = new TUiTimer(50, this);
  TimerOpen->setObjectName(QStringLiteral("TimerOpen"));
  TimerOpen->OnTimer = [this] { TimerOpenTimer(); };
  TimerMess = new TUiTimer(200, this);
  TimerMess->setObjectName(QStringLiteral("TimerMess"));
  TimerMess->OnTimer = [this] { TimerMessTimer(); };
  TimerReady = new TUiTimer(1000, this);
  TimerReady->setObjectName(QStringLiteral("TimerReady"));
  TimerReady->OnTimer = [this] { TimerReadyTimer(); };
  TimerPlayWait = new TUiTimer(5, this);
  TimerPlayWait->setObjectName(QStringLiteral("TimerPlayWait"));
  TimerPlayWait->OnTimer = [this] { TimerPlayWaitTimer(); };
  TimerLoadWatch = new TUiTimer(20, this);
  TimerLoadWatch->setObjectName(QStringLiteral("TimerLoadWatch"));
  TimerLoadWatch->OnTimer = [this] { TimerLoadWatchTimer(); };

  connect(CBoxRoot1, &QComboBox::currentIndexChanged, this, Guarded([this] { CBoxRoot1Change(); }));
  // The chord strum reads the key on the timer thread.
  connect(CBoxKey1, &QComboBox::currentIndexChanged, this, Guarded([this](int index) {
    std::lock_guard lock(FCriticalSection);
    KeyIndex = index;
  }));
  // The step lights the keys of the track whose button is pressed.
  connect(GroupTrack, &QButtonGroup::idToggled, this, Guarded([this](int track, bool pressed) {
    // Only the newly pressed button updates SelTrack; the release of the previous button arrives
    // too and is ignored.
    if (!pressed) return;
    std::lock_guard lock(FCriticalSection);
    SelTrack = track;
  }));
  // Checking track 1 after the connection is made sets SelTrack to 1 at start-up through the
  // idToggled handler.
  SpBtnTrack[1]->setChecked(true);
  for (int track = 1; track <= 4; ++track) {
    // Each connection captures its track number, so one handler of each kind serves all four
    // tracks; CBoxInstrTr is already filled because BuildMixer ran above.
    connect(SpBtnTrack[track], &QPushButton::clicked, this, Guarded([this, track] { SpBtnTrack1Click(track); }));
    SpBtnTrack[track]->OnDblClick = [this, track] { SpBtnTrack1DblClick(track); };
    connect(CBoxInstrTr[track], &QComboBox::currentIndexChanged, this,
            Guarded([this, track] { CBoxInstrTr1Change(track); }));
  }
  connect(SpBtnMel, &QPushButton::clicked, this, Guarded([this] { SpBtnMelClick(); }));
  connect(SpBtnPick, &QPushButton::clicked, this, Guarded([this] { SpBtnPickClick(); }));
  connect(SpBtnChord, &QPushButton::clicked, this, Guarded([this] { SpBtnChordClick(); }));
  connect(SpBtnBass, &QPushButton::clicked, this, Guarded([this] { SpBtnBassClick(); }));
  connect(SpBtnSong, &QPushButton::clicked, this, Guarded([this] { SpBtnSongClick(); }));
  connect(CBoxDrumBeats, &QComboBox::currentIndexChanged, this, Guarded([this] { CBoxDrumBeatsChange(); }));
  connect(CBoxDrumBeat1, &QComboBox::currentIndexChanged, this, Guarded([this] { CBoxDrumBeat1Change(); }));
  connect(CBoxDrumBeat2, &QComboBox::currentIndexChanged, this, Guarded([this] { CBoxDrumBeat2Change(); }));

  setCentralWidget(central);
  // 1100 x 700 fits inside the 1280 x 720 screen that the top row's spacing is sized for.
  resize(1100, 700);
}

void TFormMain::BuildTransport(QBoxLayout* into) {
  auto* buttons = new QHBoxLayout;
  // Each transport button sits under its LED; autoExclusive makes Play, Pause and Stop behave as
  // one radio group, because they share a parent and are the only checkable auto-exclusive buttons
  // there.
  auto transport = [&](QPushButton*& b, TLed*& led, const char* name, const char* ledName,
                       const QString& caption, const QString& hint) {
    auto* v = new QVBoxLayout;
    b = Button(name, caption, hint);
    b->setCheckable(true);
    b->setAutoExclusive(true);
    led = Named(new TLed, ledName);
    v->addWidget(led, 0, Qt::AlignHCenter);
    v->addWidget(b);
    buttons->addLayout(v);
  };
  // A pair of level gauges, channel 0 at the left.
  auto gauges = [&](TLevelGauge*& left, TLevelGauge*& right, const char* n1, const char* n2) {
    auto* pair = new QHBoxLayout;
    pair->setSpacing(2);
    left = Named(new TLevelGauge, n1);
    right = Named(new TLevelGauge, n2);
    pair->addWidget(left);
    pair->addWidget(right);
    buttons->addLayout(pair);
  };
  gauges(GaugeAVol1, GaugeAVol2, "GaugeAVol1", "GaugeAVol2");
  transport(SpBtnPlay, ILLedPlay, "SpBtnPlay", "ILLedPlay", QStringLiteral("    Play"),
            QStringLiteral("Start"));
  transport(SpBtnPause, ILLedPause, "SpBtnPause", "ILLedPause", QStringLiteral("     Pause"),
            QStringLiteral("Pause"));
  transport(SpBtnStop, ILLedStop, "SpBtnStop", "ILLedStop", QStringLiteral("    Stop"),
            QStringLiteral("Stop"));
  gauges(GaugeRecVol1, GaugeRecVol2, "GaugeRecVol1", "GaugeRecVol2");
  SpBtnAudio = Button("SpBtnAudio", QStringLiteral("Audio"), QStringLiteral("View audio panel"));
  buttons->addWidget(SpBtnAudio);
  connect(SpBtnAudio, &QPushButton::clicked, this, Guarded([this] { SpBtnAudioClick(); }));
  // Play starts disabled, and Stop starts pressed with its LED lit, as the transport's idle state.
  SpBtnPlay->setEnabled(false);
  SpBtnStop->setChecked(true);
  ILLedStop->SetActive(true);
  BuildRecorder(buttons);
  into->addLayout(buttons);

  auto* tempo = new QHBoxLayout;
  UpDownBPM = Named(new TTempoBox, "UpDownBPM");
  UpDownBPM->setSuffix(QStringLiteral(" BPM"));
  UpDownBPM->setToolTip(QStringLiteral("Tempo (double-click: 80 BPM)"));
  SpBtnRpt = Named(new TSpeedButton(QStringLiteral("PlayLength")), "SpBtnRpt");
  SpBtnRpt->setToolTip(QStringLiteral("Number of passes (double-click: repeat)"));
  SpBtnRpt->setFocusPolicy(Qt::NoFocus);
  SpBtnLength = Named(new QPushButton(QStringLiteral("Repeat")), "SpBtnLength");
  // SpBtnLength ignores the mouse and takes no focus, so this flat button serves only as a caption
  // beside SpBtnRpt.
  SpBtnLength->setAttribute(Qt::WA_TransparentForMouseEvents);
  SpBtnLength->setFocusPolicy(Qt::NoFocus);
  SpBtnLength->setFlat(true);
  tempo->addWidget(UpDownBPM);
  tempo->addWidget(SpBtnRpt);
  tempo->addWidget(SpBtnLength);
  into->addLayout(tempo);

  auto* clock = new QHBoxLayout;
  LblTime = Named(new QLabel(QStringLiteral("00:00:00.000")), "LblTime");
  // A monospace font keeps the time's digits at a fixed width, so the label does not jitter as it
  // counts.
  LblTime->setFont(QFont(QStringLiteral("Monospace")));
  ProgrBarSeqPlay = Named(new QProgressBar, "ProgrBarSeqPlay");
  ProgrBarSeqPlay->setTextVisible(false);
  ProgrBarSeqPlay->setRange(0, 96);
  ProgrBarSeqPlay->setValue(0);
  ProgrBarSeqPlay->setMaximumHeight(8);
  clock->addWidget(LblTime);
  clock->addWidget(ProgrBarSeqPlay, 1);
  into->addLayout(clock);

  connect(SpBtnPlay, &QPushButton::clicked, this, Guarded([this] { SpBtnPlayClick(); }));
  connect(SpBtnPause, &QPushButton::clicked, this, Guarded([this] { SpBtnPauseClick(); }));
  connect(SpBtnStop, &QPushButton::clicked, this, Guarded([this] { SpBtnStopClick(); }));
  // Clicking an LED runs the same handler as its button.
  ILLedPlay->OnClick = [this] { SpBtnPlayClick(); };
  ILLedPause->OnClick = [this] { SpBtnPauseClick(); };
  ILLedStop->OnClick = [this] { SpBtnStopClick(); };
  connect(UpDownBPM, &QDoubleSpinBox::valueChanged, this, Guarded([this] { UpDownBPMChange(); }));
  UpDownBPM->OnDblClick = [this] { UpDownBPMDblClick(); };
  connect(SpBtnRpt, &QPushButton::clicked, this, Guarded([this] { SpBtnRptClick(); }));
  // SpBtnRpt and UpDownBPM take a single click through the signal and a double click through
  // OnDblClick.
  SpBtnRpt->OnDblClick = [this] { SpBtnRptDblClick(); };
}

void TFormMain::BuildMixer(QBoxLayout* into) {
  // Two rows of six strips of 114 x 70, as on a mixing desk: caption, mute
  // and solo beside the volume slider, the instrument or drum key along the
  // bottom edge.
  auto* desk = new QGridLayout;
  desk->setHorizontalSpacing(0);
  desk->setVerticalSpacing(2);
  const QStringList drumKeys = DrumKeyNames();
  const QStringList instruments = InstrumentNames();
  QFont small = font();
  small.setPixelSize(10);
  // Tracks 1 to 4 are melodic strips with instrument lists; tracks 5 to 12 are drum strips whose
  // lists hold drum keys, with defaults at DefaultDrumIndex[track - 5].
  for (int track = 1; track <= 12; ++track) {
    auto* strip = new QFrame;
    strip->setObjectName(QStringLiteral("PanelStrip%1").arg(track));
    strip->setFrameShape(QFrame::StyledPanel);
    // 114 x 70 matches the child geometry: the list spans x 1 to 113 and y 53 to 69.
    strip->setFixedSize(114, 70);

    auto* caption = new QLabel(QStringLiteral("Track %1").arg(track), strip);
    caption->setFont(small);
    caption->setGeometry(20, 2, 60, 13);
    auto* mute = new TMixButton(TMixImage::MuteOff, strip);
    mute->setObjectName(QStringLiteral("SpBtnMute%1").arg(track));
    mute->setToolTip(QStringLiteral("Mute"));
    mute->setGeometry(16, 16, 58, 18);
    auto* solo = new TMixButton(TMixImage::SoloOff, strip);
    solo->setObjectName(QStringLiteral("SpBtnSolo%1").arg(track));
    solo->setToolTip(QStringLiteral("Solo"));
    solo->setGeometry(16, 33, 58, 18);
    auto* slider = new QSlider(Qt::Vertical, strip);
    slider->setObjectName(QStringLiteral("TrackBarVol%1").arg(track));
    // The value is the volume negated: the top of the slider is loudest, and
    // the wheel and the keys move the handle the way they point.
    slider->setRange(-126, 0);
    // Starting at -126 means volume 126; with the inverted appearance the minimum sits at the top,
    // so each strip opens with its handle at the loudest position.
    slider->setValue(-126);
    slider->setInvertedAppearance(true);
    slider->setInvertedControls(true);
    slider->setGeometry(84, 4, 16, 48);
    slider->setToolTip(QStringLiteral("0"));
    auto* list = new TElideComboBox(strip);
    list->setFont(small);
    list->setGeometry(1, 53, 112, 16);
    list->setFocusPolicy(Qt::NoFocus);
    if (track <= 4) {
      list->setObjectName(QStringLiteral("CBoxInstrTr%1").arg(track));
      list->addItems(instruments);
      list->setCurrentIndex(DefaultInstrIndex[track - 1]);
      CBoxInstrTr[track] = list;
    } else {
      list->setObjectName(QStringLiteral("CBoxDrum%1").arg(track));
      list->addItems(drumKeys);
      list->setCurrentIndex(DefaultDrumIndex[track - 5]);
      CBoxDrum[track] = list;
      // Only drum lists connect here; the instrument lists are connected in BuildLayout once
      // CBoxInstrTr is filled.
      connect(list, &QComboBox::currentIndexChanged, this, Guarded([this, track] { CBoxDrum5Change(track); }));
    }
    TrackBarVol[track] = slider;
    SpBtnMute[track] = mute;
    SpBtnSolo[track] = solo;
    // Strip n goes to row (n - 1) / 6 and column (n - 1) % 6, so track 7 lands at row 1, column 0,
    // under track 1.
    desk->addWidget(strip, (track - 1) / 6, (track - 1) % 6);
    connect(slider, &QSlider::valueChanged, this, Guarded([this, track] { TrackBarVolChange(track); }));
    connect(mute, &QAbstractButton::clicked, this, Guarded([this, track] { SpBtnMute1Click(track); }));
    connect(solo, &QAbstractButton::clicked, this, Guarded([this, track] { SpBtnSolo1Click(track); }));
  }
  // Under the keys, whatever the width of the top row.
  auto* centred = new QHBoxLayout;
  centred->addStretch();
  centred->addLayout(desk);
  centred->addStretch();
  into->addLayout(centred);
}

void TFormMain::FormCreate() {
  // 1-2. Where the program lives.
  sAppDir = ProgramFolder(Svc.paths.ExePath);
  sAppName = QFileInfo(Svc.paths.ExePath).fileName();
  // A missing program folder ends the program through EndFatally with a notification, before any
  // shared folder is made.
  if (!QFileInfo(sAppDir).isDir()) {
    EndFatally(QStringLiteral("Error loading Cantiva program file."), true);
  }

  // 3. The shared folders; a failure is not reported.
  for (const QString& dir : {Svc.paths.SettingsParent, Svc.paths.SettingsDir,
                             Svc.paths.DocumentsBase, Svc.paths.ProjectDir})
    if (!dir.isEmpty() && !QFileInfo(dir).isDir()) QDir().mkpath(dir);

  // 4. The project named on the command line.
  WalkCommandLine(Svc.arguments, sStrtFileName, LoadStartFile);

  // 5. Play and its LED wait for the end of the start-up dialogue.
  ILLedPlay->setEnabled(false);
  StartupDone = false;

  // 6. File names.
  sRecFileName.clear();
  sExt1.clear();
  sNewExt1.clear();
  sNewAFile.clear();
  sOrigFile.clear();
  sProjName.clear();
  sNewProjName.clear();
  sRExt = QStringLiteral(".wav");

  // 7. Numeric start values.
  dP.fill(36);
  CellCount = 0;
  MuteNr = 0;
  Solonr = 0;
  NoteNr = 36;
  Lnr = 1;
  iOggSampCnt = 0;
  iOggCurSamp = 0;
  iSampleRate = 48000;
  iBits = 24;
  SelChVol = 126;
  Add31 = 4;
  Add32 = 7;
  iSantChInstr.fill(0);
  iChPan.fill(63);
  iChMod.fill(0);

  // 8. The empty song grid.
  StrGrid.Reset();

  // 9. Playback devices, then the random source.
  CBoxPlay->clear();
  const QStringList devices = Svc.audio->PlaybackDeviceNames();
  // With no playback device the list stays empty at index -1, and Randomize is not called here.
  if (devices.isEmpty()) {
    CBoxPlay->setCurrentIndex(-1);
  } else {
    CBoxPlay->addItems(devices);
    CBoxPlay->setCurrentIndex(0);
    Svc.random->Randomize();
  }
}

// fShown limits FormShow to the first show; later shows, after a hide, do nothing here.
void TFormMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!fShown) {
    fShown = true;
    FormShow();
  }
}

void TFormMain::FormShow() {
  // An error raised while the devices open ends the program after a box with
  // its message, rather than leaving a window whose Play never responds.
  fFirstShowing = true;
  // The scope guard clears fFirstShowing on every exit, including the rethrow of TProgramEnded.
  const auto done = qScopeGuard([this] { fFirstShowing = false; });
  try {
    FormShowSteps();
  } catch (const TProgramEnded&) {
    throw;
  } catch (const std::exception& e) {
    EndFatally(QString::fromUtf8(e.what()), false);
  }
}

void TFormMain::FormShowSteps() {
  // 1. Nothing sounds without a playback device; the device carries the
  // built-in synth, so it opens first.
  CBoxPlayChange();

  // 2. The MIDI outputs; device 0 (the built-in synth) becomes the output.
  CBoxMOut->blockSignals(true);
  CBoxMOut->clear();
  CBoxMOut->addItems(OutputDeviceNames());
  // With no outputs the index is -1; signals stay blocked during the refill, so CBoxMOutChange
  // runs exactly once, below.
  CBoxMOut->setCurrentIndex(CBoxMOut->count() > 0 ? 0 : -1);
  CBoxMOut->blockSignals(false);
  CBoxMOutChange();

  // 3, 4. The MIDI inputs name their boxes and play through the external
  // keyboard's routing; the keys get their hints.
  ListMidiInputs();
  InitKeyButtons();

  // 4, 7. The first channel and the generators' roots.
  FChannel = 1;
  {
    std::lock_guard lock(FCriticalSection);
    // Root[1] is the root list index plus 12, track 2 shares it, and tracks 3 and 4 sit 12 and 24
    // lower: index 0 gives 12, 12, 0 and -12.
    Root[1] = static_cast<int16_t>(CBoxRoot1->currentIndex() + 12);
    Root[2] = Root[1];
    Root[3] = static_cast<int16_t>(Root[1] - 12);
    Root[4] = static_cast<int16_t>(Root[1] - 24);
  }

  // 6. The capture devices.
  ListCaptureDevices();
  // 9-15. The settings, the demo projects, the checks and the dialogue.
  StartupSettings();
}

// The colours are read from the boxes, stepped and written back, with the tag kept on the timer
// between ticks; the seventh tick paints strip 6 aqua, resets the tag to 0 and stops the timer.
void TFormMain::TimerOpenTimer() {
  std::array<uint32_t, 6> colors;
  const auto boxes = ColorBoxes();
  for (int i = 0; i < 6; ++i) colors[i] = boxes[i]->Color();
  int tag = TimerOpen->Tag;
  const bool done = DoneAnimationStep(tag, colors);
  TimerOpen->Tag = tag;
  for (int i = 0; i < 6; ++i) boxes[i]->SetColor(colors[i]);
  if (done) TimerOpen->SetEnabled(false);
}

void TFormMain::GeneratorEnd() {
  // Enabling TimerOpen starts the six-strip sweep; the generated material also marks the project
  // changed, which the close sequence later checks.
  TimerOpen->SetEnabled(true);
  ProjChange = true;
}

void TFormMain::EndFatally(const QString& text, bool asNotification) {
  // The text is written to standard error and flushed before the box is shown, so it is recorded
  // even though the program ends right after.
  std::fprintf(stderr, "cantiva: %s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
  // asNotification chooses the prompts service's Notification over Message: FormCreate passes true
  // for the missing program folder, and FormShow passes false for a device error.
  if (asNotification)
    Svc.prompts->Notification(text);
  else
    Svc.prompts->Message(text);
  // EndProgram finishes a recording and releases the MIDI output before the end service receives
  // exit code 1.
  EndProgram(1);
}

}  // namespace cantiva
