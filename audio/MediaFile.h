#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "audio/BackingPlayer.h"

namespace cantiva {

// One backing file read through FFmpeg and decoded to interleaved stereo
// float at the output's rate. Only local regular files are opened, and only
// through the demuxers of the file's kind. Not thread-safe: its owner
// serializes every call.
class IMediaFile {
public:
  virtual ~IMediaFile() = default;

  // Opens and measures: File: the length in frames at the file's own rate;
  // Ogg: the number of audio packets. False with a text in error.
  virtual bool Open(const QString& path, TBackingKind kind, int outRate, QString& error) = 0;
  virtual int64_t Length() const = 0;
  virtual int FileRate() const = 0;

  // Changes the output rate; the next decoded frames follow it.
  virtual bool SetOutRate(int outRate, QString& error) = 0;
  // Continues from a frame (File) or from the first packet (Ogg: always 0).
  virtual bool SeekTo(int64_t position, QString& error) = 0;

  // Where decoded frames go: samples (frames x 2), the position of the
  // first frame (File: frame at the file's rate, Ogg: the packet number).
  using TSink = std::function<void(const float* samples, int frames, int64_t position)>;
  // Decodes the next packet into sink; false at the end of the file (eof
  // true) or on an error (eof false, error set).
  virtual bool DecodeNext(const TSink& sink, bool& eof, QString& error) = 0;
};

// The decoder lives in a module of its own, libcantiva_media.so beside the
// executable, loaded on first use: FFmpeg's hundred-odd libraries would
// otherwise load before the window can show.

// A decoder, or null with the reason in error when the module cannot load.
std::unique_ptr<IMediaFile> MakeMediaFile(QString& error);
// The FFmpeg version the module runs with; empty when it cannot load.
// Waits for a load in progress.
QString MediaLibraryVersion();
// Starts loading the module on a thread of its own (UI thread only).
void PreloadMediaLibrary();

}  // namespace cantiva
