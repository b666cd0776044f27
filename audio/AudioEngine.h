#pragma once
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioSource.h"
#include "platform/AudioBackend.h"

namespace cantiva {

// One output stream on the chosen playback device, into which the sources
// render. Open, Close and the source list belong to one controlling thread
// (the UI thread); rendering runs on the stream's audio thread.
class TAudioEngine final : private IAudioRenderer {
public:
  explicit TAudioEngine(IAudioBackend& backend, TAudioFormat format = {});
  ~TAudioEngine() override;
  TAudioEngine(const TAudioEngine&) = delete;
  TAudioEngine& operator=(const TAudioEngine&) = delete;

  // Closes the output, then opens and starts it on the named device; false
  // with the system's text in error when that fails (the output stays closed).
  bool Open(const QString& device, QString& error);
  // Returns once no callback runs any more; what the device still holds is
  // dropped, never waited for.
  void Close();
  // Drops the sound the device holds, so a change is heard at once. Only an
  // output that may still hold sound is restarted for it. False with the
  // system's text when the restart fails (the output is then closed).
  bool Flush(QString& error);
  bool IsOpen() const { return fStream != nullptr; }
  QString DeviceName() const { return fDevice; }
  // The playback devices, listed afresh.
  QStringList PlaybackDeviceNames() const { return fBackend.PlaybackDeviceNames(); }
  // The open stream's figures, or those of the format while closed.
  TAudioStreamInfo StreamInfo() const { return fInfo; }

  // A source added while the output plays starts with the next buffer; after
  // RemoveSource returns, the audio thread no longer touches it. Neither ever
  // makes the callback wait or skip a buffer.
  void AddSource(IAudioSource& source, TAudioStage stage);
  void RemoveSource(IAudioSource& source);

private:
  void RenderAudio(float* out, int frames, const TAudioBufferTime& time) override;
  struct TSourceList {
    std::vector<IAudioSource*> beforeTap, afterTap;
  };
  void RenderChunk(const TSourceList& list, float* out, int frames, const TAudioBufferTime& time);
  // Publishes next and frees the list it replaces once no callback reads it.
  void Publish(std::unique_ptr<TSourceList> next);

  IAudioBackend& fBackend;
  const TAudioFormat fFormat;
  TAudioStreamInfo fInfo;
  std::unique_ptr<IAudioStream> fStream;
  QString fDevice;
  // The callback reads the list through one atomic pointer; the controlling
  // thread swaps in a new list and frees the old one after waiting for the
  // callback that may still read it (fCallbacks is odd while one runs).
  std::unique_ptr<TSourceList> fOwned;
  std::atomic<TSourceList*> fSources;
  std::atomic<uint64_t> fCallbacks{0};
  // Steady-clock time (ns) until which the device plays sound rendered so
  // far; the audio thread sets it when a buffer holds anything but silence.
  std::atomic<int64_t> fSoundUntilNs{0};
};

}  // namespace cantiva
