#pragma once
#include <QStringList>
#include <memory>

namespace cantiva {

// The audio devices of the machine. Streams and sources build on this in the
// audio engine; start-up only needs the device lists.
class IAudioBackend {
public:
  virtual ~IAudioBackend() = default;
  virtual QStringList PlaybackDeviceNames() = 0;
  virtual QStringList CaptureDeviceNames() = 0;
};

// PortAudio on ALSA.
std::unique_ptr<IAudioBackend> MakePortAudioBackend();

// Named devices that exist only in memory, for tests.
class TNullAudioBackend : public IAudioBackend {
public:
  TNullAudioBackend(QStringList playback, QStringList capture)
      : fPlayback(std::move(playback)), fCapture(std::move(capture)) {}
  QStringList PlaybackDeviceNames() override { return fPlayback; }
  QStringList CaptureDeviceNames() override { return fCapture; }

private:
  QStringList fPlayback, fCapture;
};

}  // namespace cantiva
