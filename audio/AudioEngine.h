#pragma once
#include <QString>
#include <memory>
#include <mutex>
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
  // Returns once no callback runs any more.
  void Close();
  bool IsOpen() const { return fStream != nullptr; }
  QString DeviceName() const { return fDevice; }
  // The playback devices, listed afresh.
  QStringList PlaybackDeviceNames() const { return fBackend.PlaybackDeviceNames(); }
  // The open stream's figures, or those of the format while closed.
  TAudioStreamInfo StreamInfo() const { return fInfo; }

  // A source added while the output plays starts with the next buffer; after
  // RemoveSource returns, the audio thread no longer touches it.
  void AddSource(IAudioSource& source, TAudioStage stage);
  void RemoveSource(IAudioSource& source);

private:
  void RenderAudio(float* out, int frames, const TAudioBufferTime& time) override;
  void RenderChunk(float* out, int frames, const TAudioBufferTime& time);

  IAudioBackend& fBackend;
  const TAudioFormat fFormat;
  TAudioStreamInfo fInfo;
  std::unique_ptr<IAudioStream> fStream;
  QString fDevice;
  std::mutex fSourcesLock;  // held by a callback while it renders
  std::vector<IAudioSource*> fBeforeTap, fAfterTap;
};

}  // namespace cantiva
