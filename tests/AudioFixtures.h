#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <sys/types.h>

namespace cantiva {
class TAudioEngine;
}

namespace cantiva::test {

// Waits up to limit for the engine's output to rest (or to run); true when it does.
bool BecomesResting(const TAudioEngine& engine, bool resting,
                    std::chrono::milliseconds limit = std::chrono::seconds(1));

// A stereo 32-bit float WAV file whose samples tell their frame number:
// left = FrameValue(n), right = -FrameValue(n); mono: FrameValue(n).
bool WriteFrameWav(const QString& path, int64_t frames, int rate = 48000, int channels = 2);
constexpr float FrameValue(int64_t frame) { return float(frame) / 131072.0f; }

// A stereo 32-bit float WAV file of a square wave of hz at amplitude (1 is
// full scale), both channels alike: as loud as a file can be.
bool WriteSquareWav(const QString& path, int64_t frames, double hz, float amplitude = 1.0f, int rate = 48000);

// A compressed file made with FFmpeg's encoders: "mp3" (libmp3lame), "wma"
// (wmav2 in ASF) or "ogg" (libvorbis); a 440 Hz tone at half scale, stereo.
// maxPackets > 0 keeps only that many audio packets, so an Ogg file holds
// exactly maxPackets packets. channels 1 makes it mono.
bool WriteEncoded(const QString& path, const char* kind, int64_t frames, int rate = 44100, int maxPackets = 0,
                  int channels = 2);

// A record file's write function for a disk with room for SmallDiskRoom
// bytes of the file: a write past it goes in as far as it fits, the next
// finds the disk full (ENOSPC).
extern off_t SmallDiskRoom;
ssize_t SmallDisk(int fd, const void* data, size_t size, off_t offset);

// The files' bytes one after the other, as `cat` joins them.
bool JoinFiles(const QString& path, const QStringList& parts);

}  // namespace cantiva::test
