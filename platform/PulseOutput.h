#pragma once
#include <QString>
#include <memory>

#include "platform/AudioBackend.h"

namespace cantiva {

// A playback stream straight to the sound server (PulseAudio, or PipeWire
// serving its protocol). The server's own stream stays connected for the
// life of the output, through underruns too, so a sink never sees the
// program leave and come back; the ALSA plugin's path reconnects at every
// underrun. Null with a text when no server answers or it refuses the
// stream; noServer then tells the two apart.
std::unique_ptr<IAudioStream> OpenSoundServerPlayback(const TAudioFormat& format, IAudioRenderer& renderer,
                                                      QString& error, bool& noServer);

// Whether a playback device of that name plays through the sound server,
// so the stream above may take its place.
bool PlaysThroughSoundServer(const QString& device);

}  // namespace cantiva
