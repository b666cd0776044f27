#pragma once
#include <QMainWindow>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/Guard.h"
#include "app/MainState.h"
#include "app/PropFile.h"
#include "app/Widgets.h"
#include "audio/RecordChain.h"
#include "platform/Services.h"
#include "sequencer/DisplayOrder.h"

class QBoxLayout;
class QKeyEvent;
class QCloseEvent;
class QTimer;
class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QProgressBar;
class QSlider;
class QSpinBox;
class QPushButton;
class QLabel;
class QGroupBox;
class QCheckBox;

namespace cantiva {

class EKvError;

// Said when the playback list comes back empty while the program runs.
extern const QString TxtNoDeviceAnswers;


class IKvMIDIOut;
class TMultimediaTimer;
class TTempoBox;
class TSpeedButton;
class TElideLabel;
class TMixButton;
class TColorButton;
class TFormAudio;
class TFormProp;
class TFormAbout;
class TFormDlg;
struct TPropSettings;
class TLevelGauge;

// The main window. Its state lives in TMainState; the controls below carry the
// system's names. Handlers of each subsystem are defined in that subsystem's
// folder.
class TFormMain : public QMainWindow, public TMainState {
  Q_OBJECT
public:
  explicit TFormMain(TServices& services);
  ~TFormMain() override;

  TServices& Svc;

  // The other windows, created after the main window.
  TFormAudio* FormAudio = nullptr;
  TFormProp* FormProp = nullptr;
  TFormAbout* FormAbout = nullptr;
  TFormDlg* FormDlg = nullptr;

  // Project panel and the done-animation strips.
  QGroupBox* PanelProj = nullptr;
  QWidget* PanelProj2 = nullptr;
  TColorBox* ColorBox1 = nullptr;
  TColorBox* ColorBox2 = nullptr;
  TColorBox* ColorBox3 = nullptr;
  TColorBox* ColorBox4 = nullptr;
  TColorBox* ColorBox5 = nullptr;
  TColorBox* ColorBox6 = nullptr;
  std::array<TColorBox*, 6> ColorBoxes() const;
  QPushButton* SpBtnSaveProj = nullptr;
  TElideLabel* LblProj = nullptr;
  TUiTimer* TimerOpen = nullptr;

  // Project commands, About, styles and help.
  QPushButton* SpBtnOpenProj = nullptr;
  QPushButton* SpBtnCloseProj = nullptr;
  QPushButton* SpBtnDeleteProj = nullptr;
  QPushButton* SpBtnHelp = nullptr;
  QPushButton* SpBtnAbout = nullptr;
  QComboBox* CBoxStyle = nullptr;
  void SpBtnOpenProjClick();
  void PanelProj2Click();
  void SpBtnCloseProjClick();
  void SpBtnDeleteProjClick();
  void SaveProjAs();
  void SpBtnAboutClick();
  void SpBtnHelpClick();
  void CBoxStyleChange();
  // Asks in the question box; DlgYes, DlgNo or DlgCancel then holds the answer.
  void AskQuestion(const QString& text);
  // Adds the project buttons and the Help, About and style row to the panel.
  void BuildProjectCommands(QBoxLayout* into);
  void BuildAppCommands(QBoxLayout* into);

  // Song settings and generators.
  QGroupBox* PanelSong = nullptr;
  QComboBox* CBoxRoot1 = nullptr;
  QComboBox* CBoxKey1 = nullptr;
  QSpinBox* SpinWidth1 = nullptr;
  QSpinBox* SpinDens1 = nullptr;
  QPushButton* SpBtnMel = nullptr;
  QPushButton* SpBtnSong = nullptr;
  QComboBox* CBoxDrumBeats = nullptr;
  QComboBox* CBoxDrumBeat1 = nullptr;
  QComboBox* CBoxDrumBeat2 = nullptr;
  QPushButton* SpBtnPick = nullptr;
  QPushButton* SpBtnChord = nullptr;
  QPushButton* SpBtnBass = nullptr;

  // Transport.
  QGroupBox* PanelTransport = nullptr;
  QPushButton* SpBtnPlay = nullptr;
  QPushButton* SpBtnPause = nullptr;
  QPushButton* SpBtnStop = nullptr;
  TLed* ILLedPlay = nullptr;
  TLed* ILLedPause = nullptr;
  TLed* ILLedStop = nullptr;
  TTempoBox* UpDownBPM = nullptr;
  TSpeedButton* SpBtnRpt = nullptr;
  QPushButton* SpBtnLength = nullptr;
  QLabel* LblTime = nullptr;
  QProgressBar* ProgrBarSeqPlay = nullptr;

  // The multimedia timers: step clock, chord strum, clock, end of play.
  std::unique_ptr<TMultimediaTimer> TimerBPM;
  std::unique_ptr<TMultimediaTimer> TimerChord3;
  std::unique_ptr<TMultimediaTimer> TimerClock;
  std::unique_ptr<TMultimediaTimer> TimerStop;

  // The MIDI output in use; replaced under the song lock.
  std::shared_ptr<IKvMIDIOut> FMidiOut;

  // Areas that the mixer, track and keyboard controls fill.
  QGroupBox* PanelMixer = nullptr;
  std::array<QSlider*, 13> TrackBarVol{};  // TrackBarVol1..TrackBarVol12
  std::array<TMixButton*, 13> SpBtnMute{};  // SpBtnMute1..SpBtnMute12
  std::array<TMixButton*, 13> SpBtnSolo{};  // SpBtnSolo1..SpBtnSolo12
  std::array<QComboBox*, 13> CBoxDrum{};    // CBoxDrum5..CBoxDrum12
  QWidget* PanelKeys = nullptr;

  // The hidden panel of lists that buffer state.
  QWidget* PanelTest = nullptr;
  QComboBox* CBoxPlay = nullptr;
  QComboBox* CBoxMOut = nullptr;
  QSpinBox* SpinBoxCh = nullptr;
  QComboBox* CBoxMInstr = nullptr;

  // Instrument lists of tracks 1 to 4 (CBoxInstrTr1..CBoxInstrTr4).
  std::array<QComboBox*, 5> CBoxInstrTr{};
  // Track buttons SpBtnTrack1..SpBtnTrack4, one group: pressing one releases
  // the others.
  std::array<TSpeedButton*, 5> SpBtnTrack{};
  QButtonGroup* GroupTrack = nullptr;

  // Creation and first showing.
  void FormCreate();
  void FormShow();

  // Song settings and the Melody generator.
  void CBoxRoot1Change();
  void SpBtnMelClick();
  // The finger-picking, chord and bass generators (tracks 2, 3, 4).
  void SpBtnPickClick();
  void SpBtnChordClick();
  void SpBtnBassClick();
  // The end shared by all generators: the done animation and ProjChange.
  void GeneratorEnd();

  // Done animation.
  void TimerOpenTimer();

  // Start-up dialogue (TimerMess.Tag is its state) and the end of start-up.
  TUiTimer* TimerMess = nullptr;
  TUiTimer* TimerReady = nullptr;
  void StartupSettings();
  void TimerMessTimer();
  void TimerReadyTimer();
  void ExitNoDirectX();
  void EndStartupDialogue();
  void OpenStartupProject(const QString& name);
  // Close sequence.
  QPushButton* SpBtnClose = nullptr;
  void SpBtnCloseClick();
  void FormClose(QCloseEvent* e);
  void CloseContinuation();
  void GoToSecondPass();
  void StopAudioGraph();
  void CloseAudioOutput();
  void HaltTimerProp();

  // The Song button and the beat lists.
  void SpBtnSongClick();
  void CBoxDrumBeatsChange();
  void CBoxDrumBeat1Change();
  void CBoxDrumBeat2Change();
  void BeatListChange(QComboBox* list);
  // The beat list whose last load failed (none when it loaded).
  QComboBox* BeatLoadFailed = nullptr;

  // Step clock and strum, on the timer thread.
  void TimerBPMTimer();
  void TimerChord3Timer();
  void TimerClockTimer();
  void TimerStopTimer();
  // A MIDI send of the step or strum failed: the play is stopped and the
  // error shown once, on the UI thread; ticks send nothing until then.
  void MidiErrorInPlay(const QString& text);
  void StopAfterMidiError(const QString& text);
  // UI thread: the audio output's stream failed (the engine reopens it).
  void SoundOutputLost(const QString& why);
  std::atomic<bool> fMidiPlayError{false};

  // Tempo and play length.
  void UpdateBPM();
  void UpdatePlayLength();
  void UpDownBPMChange();
  void UpDownBPMDblClick();
  void SpBtnRptClick();
  void SpBtnRptDblClick();
  void SpBtnLengthClick() {}

  // Transport.
  void SpBtnPlayClick();
  void SpBtnPauseClick();
  void SpBtnStopClick();
  // Runs while a Play waits for the output to be able to sound (the built-in
  // synth loading its soundfont) and presses Play again once it can; Pause
  // and Stop call the wait off.
  TUiTimer* TimerPlayWait = nullptr;
  void TimerPlayWaitTimer();
  void RepaintAfterStop();
  bool Playing() const;

  // MIDI output and channel set-up.
  void CBoxMOutChange();
  // Runs while the chosen output still prepares to sound (the built-in synth
  // loading its soundfont); when it cannot, says so once, as for an output
  // that cannot be opened, and stops a play that started or waits meanwhile.
  TUiTimer* TimerLoadWatch = nullptr;
  void TimerLoadWatchTimer();
  // All Notes Off on channels 1 to 16 of the current output.
  void AllNotesOff();
  // The same on the way out: every channel is tried, and a failure is told
  // on stderr, since no box may hold the program's end.
  void AllNotesOffOnExit() noexcept;
  // The current output still prepares to sound: it keeps what it is sent.
  bool OutputLoading();
  void DoChChange();

  // Mixer: track volumes, mute and solo; the handlers take the sender's Tag.
  // Track 0 of MuteNr and Solonr is the backing file.
  void TrackBarVolChange(int track);
  // Whether track's volume follows its slider: its mute off, no other solo.
  bool TrackAudible(int track) const;
  // What a track's new volume shows besides the volume: SelChVol, the hint.
  void TrackVolumeShown(int track, bool audible, int16_t volume);
  void SpBtnMute1Click(int track);
  void SpBtnSolo1Click(int track);
  void MuteTrack();
  void SoloTrack();

  // Tracks, instruments and drum keys (the sender's Tag).
  void SpBtnTrack1Click(int track);
  void SpBtnTrack1DblClick(int track);
  void CBoxInstrTr1Change(int track);
  void CBoxDrum5Change(int track);

  // Project file: writes sProjName (false when it was not written, which has
  // been reported); reads the pending sNewProjName, the drum part only with
  // LoadBeat.
  bool WriteProjFile();
  void ReadProjFile();

  // On-screen keyboard and key display. Changes asked for on other threads
  // are posted with their values and a stamp of the call, so every display
  // change lands as if in call order (sequencer/DisplayOrder.h).
  std::array<TColorButton*, 128> Key{};  // Key24..Key96 at their note
  TDisplayOrder Display;
  void InitKeyButtons();
  void Key24MouseDown(int tag);
  void Key24MouseUp(int tag);
  // Any thread; show NoteNr as it is at the call (the caller holds the lock).
  void ShowKeyDown();
  void ShowKeyUp();
  void ResetKeys();
  void ResetKeys(TDisplayOrder::TStamp stamp);
  void ShowPlayKey(uint8_t key);
  void ShowPlayKey(uint8_t key, TDisplayOrder::TStamp stamp);
  // The step's progress and the clock, shown as stamped.
  void ShowProgress(int value, TDisplayOrder::TStamp stamp);
  void ShowClock(int ticks, TDisplayOrder::TStamp stamp);

  // External MIDI keyboard and the MIDI inputs.
  QPushButton* BtnChSelect = nullptr;
  QPushButton* BtnVelocity = nullptr;
  std::array<QCheckBox*, 11> CheckBoxMIn{};  // CheckBoxMIn1..CheckBoxMIn10
  // The MIDI-input thread's handler of every short message.
  void DoMidiInData(int32_t aDeviceIndex, uint8_t aStatus, uint8_t aData1, uint8_t aData2);
  void BtnChSelectClick();
  void UpdateChSelect();
  // Program 0 on channels 1 to 16, as channel-select mode plays them.
  void SendChSelectPrograms();
  void BtnVelocityClick();
  void UpdateVelocityBtn();
  // An input that fails to open raises; with onOpenError it is passed there
  // (box number, error) and the other boxes are still applied.
  void ApplyMidiInSelection(const std::function<void(int, const EKvError&)>& onOpenError = {});
  // First showing: the input devices name their boxes and deliver to
  // DoMidiInData. The window's end: no more deliveries, devices closed.
  void ListMidiInputs();
  void ReleaseMidiInputs() noexcept;

  // Steps of the transport that belong to the backing file and recording.
  bool RecordFileInPlayer() const;
  void StartArmedRecording();
  // A failure's text is returned, for Play to show once the transport
  // shows its state.
  QString StartPlayers();
  void PausePlayers();
  void StopPlayers();
  // Any thread (the step clock's first tick that sounds): the players that
  // StartPlayers left waiting begin on that step, stamped stampNs.
  void StartPlayersOnStep(int64_t stampNs);
  std::atomic<bool> PlayersWaitForStep{false};
  // When the step clock's last tick was due (steady clock, ns), 0 before one.
  std::atomic<int64_t> LastTickNs{0};
  bool RecordingRunning() const;
  void AbandonRecording();
  void CloseRec();
  // Stops the capture and closes the file writers that hold a file name
  // (the finish of CloseRec before its wait).
  void FinishRecordingNow();
  // The capture device failed during a recording: finishes the file as the
  // record button does and tells the user how much it holds.
  void RecordInputFailed();

  // Pending project actions completed by Stop.
  void CheckCellUsed();
  void OpenPendingProject();
  void AskSaveChanges();
  void CloseProj();
  void RequestClose();
  void SpBtnSaveProjClick();

  // Settings file and properties dialog.
  QPushButton* BtnProp = nullptr;
  QComboBox* CBoxRec = nullptr;    // capture device names
  QComboBox* CBoxSRate = nullptr;  // record sample rate: 11025, 44100, 48000, 96000
  QComboBox* CBoxBits = nullptr;   // record bits: 8, 16, 24, 32
  QComboBox* CBoxTest = nullptr;   // a fresh device list to compare with
  TUiTimer* TimerProp = nullptr;   // 50 ms; its Tag counts the apply steps 1 to 7
  TTextBuffer LBoxProp;            // the settings working copy
  // The record file dialog's filter, set by the record-format buttons.
  QString SaveRecDlgFilter = QStringLiteral("Wave file, OggVorbis file|*.wav;*.ogg;");
  void BuildPropControls();
  void BuildPropButton(QBoxLayout* into);
  // First showing: the capture devices are listed, then the settings file is
  // read (a first run takes the defaults) and applied.
  void ListCaptureDevices();
  void ReadPropSettings();
  void ApplyPropSettings();
  // The start-up dialogue's record format from line 19 of the working copy.
  void ApplyPropFormat();
  TPropSettings PropSettings() const;
  void WritePropFile();
  void BtnPropClick();
  void PropertiesOK();
  void TimerPropTimer();
  // One apply step, 1 to 7.
  void RunPropStep(int step);
  // A close runs at once the apply steps still to come, up to the file, which
  // the close writes itself; playback stopped for the apply stays stopped.
  void FinishPropApply();
  // Ends an apply under way; the close's last pass calls it.
  void HaltPropApply();
  void CBoxRecChange();
  void CBoxSRateChange();
  void CBoxBitsChange();

  // Keyboard shortcuts of the main window (a Qt key code).
  void FormKeyDown(int key);
  void PauseFromKey();

  // The audio panel, the playback device and the level meters. The play
  // gauges show the backing file, the record gauges the recording input.
  QPushButton* SpBtnAudio = nullptr;
  TLevelGauge* GaugeAVol1 = nullptr;
  TLevelGauge* GaugeAVol2 = nullptr;
  TLevelGauge* GaugeRecVol1 = nullptr;
  TLevelGauge* GaugeRecVol2 = nullptr;
  void SpBtnAudioClick();
  void CBoxPlayChange();
  // The players' reports, on the UI thread; positions in the player's units.
  void ALDSAudioPlayerProgress(int64_t startSample, int64_t endSample, int64_t currentSample);
  void ALOggPlayerProgress(int64_t startSample, int64_t endSample, int64_t currentSample);
  void ALDSAudioPlayerStop();
  void ALOggPlayerStop();
  void ALPPMPlayMeterValueChange(int channel, double value, double min, double max);
  void ALPPMRecMeterValueChange(int channel, double value, double min, double max);
  // The play graph's reports reach the handlers above; unwired before the
  // window goes.
  void WireAudioGraph();
  void WireOutputLoss();
  void UnwireAudioGraph();
  // AVol to both inputs of the backing file's mixer.
  void ApplyAVol();
  // A backing file that cannot be opened or decoded: reported and unloaded;
  // UnloadFailedBackingFile only unloads and returns the text to show.
  void BackingFileFailed(const QString& error);
  QString UnloadFailedBackingFile(const QString& error);
  // The position slider and the play gauges to 0, the record gauges too.
  void ResetAudioDisplays(bool withRecord);
  // Recording: the Rec button and its LED, the record file's save dialog,
  // the record chain.
  QPushButton* SpBtnRec = nullptr;
  TLed* ILLedRec = nullptr;
  QString SaveRecDlgFileName;
  std::unique_ptr<TRecordChain> RecChain;
  // Raises the record meter's reports while the input runs or the gauges
  // still fall; it rests otherwise.
  QTimer* RecMeterTimer = nullptr;
  // The properties dialog shown for the record settings (BtnProp pressed
  // with the record hint visible); it sets PropCancel when left with Cancel.
  std::function<void()> ShowRecProperties;
  void BuildRecorder(QBoxLayout* buttons);
  void ChooseFirstCaptureDevice();
  void SpBtnRecClick();
  void StartRecording();
  // The record volume (0..1) to the record mixer.
  void ApplyRecLevel(double level);
  // The audio panel's LblRec: the record file's name without its folder.
  void SetRecLabel(const QString& text);

  // Ends the program's own process (does not return).
  [[noreturn]] void EndProgram(int exitCode = 0);
  // Reports a condition the program cannot run with, on stderr and in a box
  // (a notification's box when asNotification), and ends with exit code 1.
  [[noreturn]] void EndFatally(const QString& text, bool asNotification);

protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

private:
  void FormShowSteps();
  void BuildLayout();
  void BuildTransport(QBoxLayout* into);
  void BuildMixer(QBoxLayout* into);
  void BuildKeys();
  void BuildKeyboardModes(QBoxLayout* into);
  void CreateTimers();
  // Runs fn on the UI thread, later, in the order posted, with the values it
  // captured. The queue's own lock hands the values over to the UI thread.
  template <class F>
  void Post(F&& fn) {
    bool wake;
    {
      std::lock_guard lock(fPostLock);
      fPosted.emplace_back(std::forward<F>(fn));
      wake = !std::exchange(fPostWake, true);
    }
    if (wake) WakePosted();
  }
  // The wake-up is a write to an eventfd that a socket notifier of the UI
  // thread reads: no object crosses threads but the queue's own.
  void CreatePostQueue();
  void ClosePostQueue();
  void WakePosted();
  void RunPosted();
  int fPostFd = -1;
  QObject* fPostNotifier = nullptr;
  std::mutex fPostLock;
  std::vector<std::function<void()>> fPosted;
  bool fPostWake = false;
  enum class TShown { Playing, Paused, Stopped };
  void ShowState(TShown state);
  void PaintKey(uint8_t note, uint32_t color, TDisplayOrder::TStamp stamp);
  TShownStamp fProgressShown, fClockShown;
  class TPlayHost;
  std::unique_ptr<TPlayHost> fPlayHost;
  bool fShown = false;
  // While the first showing runs, which applies the device chosen at creation again.
  bool fFirstShowing = false;
};

}  // namespace cantiva
