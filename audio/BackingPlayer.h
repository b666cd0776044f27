#pragma once
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/AudioBackend.h"

namespace cantiva {

// The two players of a backing file. File: ".wav", ".wave", ".wma", ".mp3",
// positions and length in sample frames at the file's own rate. Ogg: ".ogg"
// (Vorbis), positions in Ogg packets: the audio packets of the stream
// numbered from 0, the length being the number of the last one.
enum class TBackingKind { File, Ogg };

// The player for a lower-case extension with its dot, none for any other.
std::optional<TBackingKind> BackingKindFor(const QString& ext);

// A backing-file player. Everything public belongs to the UI thread; the
// file is decoded on a thread of its own into a lock-free ring that the
// audio callback (through TPlayGraph) reads. Reports reach the UI thread
// through DeliverReports (TPlayGraph's timer calls it); each report belongs
// to one play, and one that arrives after a newer Start, Stop, seek or Close
// is dropped, so a late end never stops a newer play.
class TBackingPlayer {
public:
  explicit TBackingPlayer(TBackingKind kind);
  ~TBackingPlayer();
  TBackingPlayer(const TBackingPlayer&) = delete;
  TBackingPlayer& operator=(const TBackingPlayer&) = delete;

  TBackingKind Kind() const { return fKind; }

  // (StartSample, EndSample, CurrentSample): File: 0, SamplesCount, the
  // frame reached (while it moves, and once at the end); Ogg: 0, the last
  // packet's number, the packet reached (once for every packet played, the
  // first report inside Start).
  std::function<void(int64_t start, int64_t end, int64_t current)> OnProgress;
  // The end of the file; for the Ogg player also Stop and disabling it,
  // raised at once inside that call.
  std::function<void()> OnStop;
  // A file that cannot be read or decoded while playing; the player has
  // stopped (no OnStop follows). Open and Start give their errors directly.
  std::function<void(const QString& error)> OnError;
  // A play begins or goes on (Start, Resume): reports are on their way.
  std::function<void()> OnActive;

  void SetFileName(const QString& path);
  QString FileName() const;

  // A disabled player plays nothing; disabling stops it (and raises OnStop
  // at once for the Ogg player while it plays or is paused).
  void SetEnabled(bool on);
  bool Enabled() const;

  // Opens FileName (a local regular file only) and measures it; false with
  // a text in error. SamplesCount keeps the length after Close.
  bool Open(QString& error);
  bool IsOpen() const;
  // Plays from CurrentSample (File) or from the first packet (Ogg), opening
  // the file when it is closed; the Ogg player also enables itself. Returns
  // once the first audio is decoded (or the file has ended), so the first
  // buffer after it already sounds. False with error when the file fails.
  bool Start(QString& error);
  bool Start();  // errors go to OnError
  // File: halts. Ogg: disables (OnStop at once).
  void Stop();
  void Pause();
  void Resume();
  bool Paused() const;
  bool Playing() const;  // started and neither paused, stopped nor ended
  // Any thread: started and neither paused nor stopped, while its sound is
  // late from the decoder too; the output must not rest meanwhile.
  bool Running() const;
  // Stops and closes the file; FileName stays.
  void Close();

  // A play that began on a step stays with the song's steps: where an
  // underrun, a late decoder or a move of the output's clock leaves its
  // frames more than 2 ms off the times the DAC gives them, it passes over
  // frames or holds silence, with a short crossfade, until they are back.
  // Pause, seek and Resume other than on a step end that.
  //
  // The play started or resumed next stays silent, its position held, until
  // StartOnStep names the step it begins on; Stop and Close end the wait.
  void WaitForStep();
  // Any thread: the step the waiting play begins on, stamped as the synth's
  // notes are (platform/TickTime.h). Its first frame sounds on the frame
  // where a note of that step is heard (SynthHeardFrame).
  void StartOnStep(int64_t stampNs);
  bool WaitsForStep() const;
  // Pause, for a play that began on a step: the file's place is kept where
  // the song's next step (stamped nextStepNs, the synth's latency given)
  // would have been heard, so that a play resumed on that step goes on in
  // time with it; the frames in between are skipped as it resumes.
  void PauseBeforeStep(int64_t nextStepNs, int64_t stampLatencyNs);

  // File: frames; Ogg: packets. Setting while closed or stopped sets where
  // the next Start begins; while playing it seeks (Ogg files do not seek).
  int64_t CurrentSample() const;
  void SetCurrentSample(int64_t position);
  void SetCurrentTime(double seconds);  // File only
  // File: the length in frames; Ogg: packets. 0 before the first Open.
  int64_t SamplesCount() const;
  // The file's own sample rate, 0 before the first Open.
  int FileRate() const;

  // UI thread: raises the reports due since the last call.
  void DeliverReports();
  // For offline rendering and tests: waits until the ring is full or the
  // file has ended, at most timeoutMs; true when so.
  bool WaitBuffered(int timeoutMs = 2000);

  // The audio graph's side (TPlayGraph).
  void Prepare(const TAudioStreamInfo& info);  // no callback running
  // Audio thread: writes frames x kAudioChannels samples (silence where
  // nothing plays); returns true when it wrote sound of a play. dacNs: when
  // the first frame reaches the DAC; stampLatencyNs: the synth's latency,
  // where a play that waits for its step starts.
  bool Render(float* out, int frames, int64_t dacNs = 0, int64_t stampLatencyNs = 0);

private:
  class TImpl;
  const TBackingKind fKind;
  std::unique_ptr<TImpl> fImpl;
};

}  // namespace cantiva
