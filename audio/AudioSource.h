#pragma once
#include "platform/AudioBackend.h"

namespace cantiva {

// Something the audio engine plays: a backing-file player, the built-in synth.
class IAudioSource {
public:
  virtual ~IAudioSource() = default;
  // The stream the source is about to render for; called while the source
  // is not rendering, one call at a time (the controlling thread, or the
  // engine's own when it reopens a lost output), so it may allocate here.
  virtual void Prepare(const TAudioStreamInfo& info) = 0;
  // Audio thread: adds frames x kAudioChannels samples into out, at most
  // info.framesPerBuffer frames a call. No allocation, no blocking.
  virtual void Render(float* out, int frames, const TAudioBufferTime& time) = 0;
  // Audio thread, after Render: the source plays on even where its sound is
  // silent (a backing file's quiet stretch), so the output must not rest.
  virtual bool Busy() const { return false; }
  // Controlling thread: a stamped sequence (the step clock) starts next.
  virtual void SequenceStarts() {}
  // While no output stream runs after one was lost (or failed to open), now
  // and then and once more before the next stream starts; not rendering, one
  // call at a time. What waits to be heard is dropped: it would sound late.
  virtual void DropWaiting() {}
};

// Where a source joins the output: backing-file players before the play
// meter's tap, the synth after it (the play meters show the backing file only).
enum class TAudioStage { BeforePlayTap, AfterPlayTap };

}  // namespace cantiva
