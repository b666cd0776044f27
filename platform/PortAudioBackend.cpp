#include <portaudio.h>

#include <mutex>

#include "platform/AudioBackend.h"

namespace cantiva {

namespace {

// PortAudio is initialised once for the life of the process.
bool EnsurePortAudio() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = Pa_Initialize() == paNoError; });
  return ok;
}

QStringList DeviceNames(bool output) {
  QStringList names;
  if (!EnsurePortAudio()) return names;
  const int n = Pa_GetDeviceCount();
  for (int i = 0; i < n; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info) continue;
    const int ch = output ? info->maxOutputChannels : info->maxInputChannels;
    if (ch > 0) names << QString::fromUtf8(info->name);
  }
  return names;
}

class TPortAudioBackend final : public IAudioBackend {
public:
  QStringList PlaybackDeviceNames() override { return DeviceNames(true); }
  QStringList CaptureDeviceNames() override { return DeviceNames(false); }
};

}  // namespace

std::unique_ptr<IAudioBackend> MakePortAudioBackend() {
  return std::make_unique<TPortAudioBackend>();
}

}  // namespace cantiva
