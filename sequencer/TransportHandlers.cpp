#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <exception>

#include "app/FormMain.h"
#include "app/SecondaryForms.h"
#include "audio/AudioEngine.h"
#include "audio/RecordChain.h"
#include "midi/UnitMIDI.h"
#include "midi/WaveTimer.h"
#include "platform/TickTime.h"
#include "sequencer/Tempo.h"
#include "sequencer/PlayHost.h"

namespace cantiva {


TFormMain::~TFormMain() {
  // No key from an external keyboard reaches the window any more.
  ReleaseMidiInputs();
  // No tick may run once the window's state starts to go.
  for (TMultimediaTimer* t : {TimerBPM.get(), TimerChord3.get(), TimerClock.get(), TimerStop.get()})
    if (t) t->SetEnabled(false);
  UnwireAudioGraph();
  ClosePostQueue();
}

void TFormMain::CreateTimers() {
  fPlayHost = std::make_unique<TPlayHost>(*this);
  auto make = [](const char* name, uint16_t interval, uint16_t resolution) {
    auto t = std::make_unique<TMultimediaTimer>(name);
    t->SetResolution(resolution);
    t->SetInterval(interval);
    return t;
  };
  TimerClock = make("TimerClock", 100, 100);
  TimerBPM = make("TimerBPM", 94, 94);
  TimerStop = make("TimerStop", 500, 100);
  TimerChord3 = make("TimerChord3", 10, 10);
  TimerClock->OnTimer = [this](TMultimediaTimer*) { TimerClockTimer(); };
  TimerBPM->OnTimer = [this](TMultimediaTimer*) { TimerBPMTimer(); };
  TimerStop->OnTimer = [this](TMultimediaTimer*) { TimerStopTimer(); };
  TimerChord3->OnTimer = [this](TMultimediaTimer*) { TimerChord3Timer(); };
}

void TFormMain::TimerBPMTimer() {
  if (fMidiPlayError) return;
  try {
    std::lock_guard lock(FCriticalSection);
    const int64_t due = TTickTime::DueNs() != 0 ? TTickTime::DueNs() : SteadyNs(std::chrono::steady_clock::now());
    LastTickNs.store(due);
    if (const int tag = TimerBPM->Tag; !SeqStop && tag >= 1 && tag <= 32) StartPlayersOnStep(due);
    PlayStep(*this, *fPlayHost);
  } catch (const EKvMIDIError& e) {
    MidiErrorInPlay(e.Message());
  }
}

void TFormMain::TimerChord3Timer() {
  bool done = true;
  if (!fMidiPlayError) {
    try {
      std::lock_guard lock(FCriticalSection);
      int tag = TimerChord3->Tag;
      done = Chord3Step(*this, *fPlayHost, tag);
      TimerChord3->Tag = tag;
    } catch (const EKvMIDIError& e) {
      MidiErrorInPlay(e.Message());
    }
  }
  if (done) {
    TimerChord3->SetEnabled(false);  // from inside its own tick: returns at once
    TimerChord3->Tag = 0;
  }
}

void TFormMain::MidiErrorInPlay(const QString& text) {
  if (fMidiPlayError.exchange(true)) return;
  Post([this, text] { StopAfterMidiError(text); });
}

void TFormMain::StopAfterMidiError(const QString& text) {
  try {
    SpBtnStopClick();
  } catch (const EKvMIDIError&) {
    // The same output failing again in Stop's All Notes Off: one report.
  }
  fMidiPlayError = false;
  Svc.prompts->Message(text);
}

void TFormMain::SoundOutputLost(const QString& why) {
  if (WillCloseApp) return;
  // A play stops as for a MIDI output that fails to send; the engine brings
  // the sound back by itself once a server answers.
  if (TimerBPM->Enabled() || TimerPlayWait->Enabled()) {
    try {
      SpBtnStopClick();
    } catch (const EKvMIDIError&) {
      // The output failing in Stop's All Notes Off too: one report.
    }
  }
  Svc.prompts->Message(QStringLiteral("The sound output was lost: %1").arg(why));
}

void TFormMain::TimerClockTimer() {
  const int ticks = ++TimerClock->Tag;
  const auto stamp = Display.Take();
  Post([this, ticks, stamp] { ShowClock(ticks, stamp); });
}

void TFormMain::TimerStopTimer() {
  if (++TimerStop->Tag >= 2) {
    Post([this] { SpBtnStopClick(); });
    TimerStop->SetEnabled(false);
    TimerStop->Tag = 0;
  }
}

bool TFormMain::Playing() const { return TimerBPM->Enabled(); }

// --- Tempo and play length -------------------------------------------------

void TFormMain::UpdateBPM() {
  const uint16_t step = StepPeriod(static_cast<float>(UpDownBPM->value()));
  const uint16_t strum = StrumPeriod(step);
  {
    std::lock_guard lock(FCriticalSection);
    Interval = step;
  }
  // Resolution before interval, so a shorter period is not raised back to
  // the old resolution.
  TimerBPM->SetResolution(step);
  TimerBPM->SetInterval(step);
  TimerChord3->SetResolution(strum);
  TimerChord3->SetInterval(strum);
  UpdatePlayLength();
  ProjChange = true;
}

void TFormMain::UpdatePlayLength() {
  int32_t passes;
  uint16_t total;
  {
    std::lock_guard lock(FCriticalSection);
    passes = RptTag;
    TotCells = PlayLengthTicks(passes);
    total = TotCells;
  }
  ProgrBarSeqPlay->setMaximum(total);
  SpBtnLength->setText(PlayLengthCaption(TimerBPM->Interval(), total, passes));
}

void TFormMain::UpDownBPMChange() {
  if (TimerBPM->Enabled()) {
    TimerBPM->SetEnabled(false);
    UpdateBPM();
    TimerBPM->SetEnabled(true);
  } else {
    UpdateBPM();
  }
}

void TFormMain::UpDownBPMDblClick() { UpDownBPM->setValue(80.0); }

void TFormMain::SpBtnRptClick() {
  int32_t passes;
  {
    std::lock_guard lock(FCriticalSection);
    // More passes would wrap the play length and make a file no load accepts.
    passes = NextPassCount(RptTag);
    if (passes == RptTag) return;
    RptTag = passes;
  }
  SpBtnRpt->setText(PassesCaption(passes));
  UpdatePlayLength();
  ProjChange = true;
}

void TFormMain::SpBtnRptDblClick() {
  {
    std::lock_guard lock(FCriticalSection);
    RptTag = -1;
  }
  UpdatePlayLength();
  ShowProgress(0, Display.Take());
}

// --- Transport -------------------------------------------------------------

void TFormMain::ShowState(TShown state) {
  SpBtnPlay->setChecked(state == TShown::Playing);
  SpBtnPause->setChecked(state == TShown::Paused);
  SpBtnStop->setChecked(state == TShown::Stopped);
  ILLedPlay->SetActive(state == TShown::Playing);
  ILLedPause->SetActive(state == TShown::Paused);
  ILLedStop->SetActive(state == TShown::Stopped);
}

void TFormMain::SpBtnPlayClick() {
  if (TimerBPM->Enabled()) {
    ShowState(TShown::Playing);
    return;
  }
  if (RecordFileInPlayer()) {
    Svc.prompts->Message(QStringLiteral(
        "Record file is opened in the audio player. Cantiva is unable to overwrite the file."));
    CloseRec();
    SpBtnPlay->setChecked(false);
    (Paused ? SpBtnPause : SpBtnStop)->setChecked(true);
    return;
  }
  // The built-in synth may still be loading its soundfont: the play starts
  // as soon as the synth can sound, and the window answers meanwhile.
  if (OutputLoading()) {
    TimerPlayWait->SetEnabled(true);
    ShowState(TShown::Playing);
    return;
  }
  TimerPlayWait->SetEnabled(false);
  const bool changed = ProjChange;
  // A resting output restarts on a new clock; the first beats wait for it.
  if (Svc.engine) Svc.engine->WakeAndSettle();
  // The players wait, ready, for the first step that sounds; readied before
  // the clock starts, a slow decoder or the recording's waits cannot miss it.
  const QString failed = StartPlayers();
  TimerBPM->SetEnabled(true);
  Paused = false;
  TimerClock->SetEnabled(true);
  if (!sRecFileName.isEmpty() && !Recording) StartArmedRecording();
  ProjChange = changed;
  ShowState(TShown::Playing);
  ILLedPlay->update();
  // The transport already shows that the song plays on without the file.
  if (!failed.isEmpty()) Svc.prompts->Message(failed);
}

void TFormMain::TimerPlayWaitTimer() {
  if (OutputLoading()) return;
  TimerPlayWait->SetEnabled(false);
  SpBtnPlayClick();
}

void TFormMain::SpBtnPauseClick() {
  TimerPlayWait->SetEnabled(false);  // a Play that still waited is called off
  if (TimerBPM->Enabled() && !Paused) {
    if (!sRecFileName.isEmpty() && Recording) {
      ShowState(TShown::Playing);
      SpBtnRec->setChecked(true);
      ILLedRec->SetActive(true);
      Svc.prompts->Message(QStringLiteral("Recording in progress"));
      return;
    }
    TimerBPM->SetEnabled(false);
    Paused = true;
    TimerClock->SetEnabled(false);
    // A strum under way is cut here, so no note of it comes after the
    // silence; the next chord strums in full.
    TimerChord3->SetEnabled(false);
    TimerChord3->Tag = 0;
    PausePlayers();
    AllNotesOff();
    if (RecChain) {
      RecChain->SetLoggerEnabled(TRecordFormat::OggVorbis, false);
      RecChain->SetLoggerEnabled(TRecordFormat::Wave, false);
    }
    ShowState(TShown::Paused);
  } else if (Paused) {
    ShowState(TShown::Paused);
  } else {
    ShowState(TShown::Stopped);
  }
}

void TFormMain::SpBtnStopClick() {
  TimerPlayWait->SetEnabled(false);  // a Play that still waited is called off
  // A recording's finish presses Stop itself while the program closes, and
  // that Stop goes on with the close: the save question comes once.
  bool closeGoesOnInCloseRec = false;
  if (TimerBPM->Enabled() || Paused) {
    const bool changed = ProjChange;
    {
      std::lock_guard lock(FCriticalSection);
      SeqStop = true;
      TimerBPM->Tag = 0;
    }
    // Disabling waits for a tick in progress, which takes the song lock.
    TimerBPM->SetEnabled(false);
    TimerClock->SetEnabled(false);
    TimerClock->Tag = 0;
    TimerChord3->SetEnabled(false);
    TimerChord3->Tag = 0;
    // The end-of-play timer is halted too, so a pending tick cannot stop
    // the next play.
    TimerStop->SetEnabled(false);
    TimerStop->Tag = 0;
    Paused = false;
    // A failing output must not leave the song half stopped: the error is
    // raised once the resets are done.
    std::exception_ptr notesOffError;
    try {
      AllNotesOff();
    } catch (const EKvMIDIError&) {
      notesOffError = std::current_exception();
    }
    StopPlayers();
    {
      std::lock_guard lock(FCriticalSection);
      SeqStop = false;
      Lnr = 1;
      CellCount = 0;
    }
    // Stamped after the timers stopped: no tick's display lands after these.
    ShowProgress(0, Display.Take());
    ShowClock(0, Display.Take());
    ResetAudioDisplays(true);
    ShowState(TShown::Stopped);
    ILLedRec->SetActive(false);
    for (int track = 1; track <= 12; ++track) TrackBarVolChange(track);
    if (FChannel >= 1 && FChannel <= 4) SelChVol = static_cast<uint8_t>(TrVol[FChannel]);
    ProjChange = changed;
    RepaintAfterStop();
    if (notesOffError) std::rethrow_exception(notesOffError);

    if (PropOKStop) {
      PropOKStop = false;
      if (!WillCloseApp) {
        if (!sRecFileName.isEmpty()) AbandonRecording();
        TimerProp->SetEnabled(true);
      }
    } else if (!ClosingRec && RecordingRunning()) {
      ClosingRec = true;
      closeGoesOnInCloseRec = true;
      CloseRec();
    } else if (!ClosingRec && !WillCloseApp) {
      if (WillOpenA && FormAudio) FormAudio->SpBtnCloseAClick();
      if (WillOpenProj) OpenPendingProject();
    }
  } else {
    // Stamped after the timers stopped: no tick's display lands after these.
    ShowProgress(0, Display.Take());
    ShowClock(0, Display.Take());
    ResetAudioDisplays(true);
    ShowState(TShown::Stopped);
    ILLedRec->SetActive(false);
    RepaintAfterStop();
  }
  if (WillCloseApp && !ClosingRec && !closeGoesOnInCloseRec) CloseContinuation();
}

void TFormMain::RepaintAfterStop() {
  ResetKeys();
  ProgrBarSeqPlay->update();
}

}  // namespace cantiva
