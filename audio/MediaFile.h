#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "audio/BackingPlayer.h"

struct AVFrame;

namespace cantiva {

// One backing file read through FFmpeg and decoded to interleaved stereo
// float at the output's rate. Only local regular files are opened, and only
// through the demuxers of the file's kind. Not thread-safe: its owner
// serializes every call.
class TMediaFile {
public:
  TMediaFile();
  ~TMediaFile();
  TMediaFile(const TMediaFile&) = delete;
  TMediaFile& operator=(const TMediaFile&) = delete;

  // Opens and measures: File: the length in frames at the file's own rate;
  // Ogg: the number of audio packets. False with a text in error.
  bool Open(const QString& path, TBackingKind kind, int outRate, QString& error);
  int64_t Length() const { return fLength; }
  int FileRate() const { return fFileRate; }

  // Changes the output rate; the next decoded frames follow it.
  bool SetOutRate(int outRate, QString& error);
  // Continues from a frame (File) or from the first packet (Ogg: always 0).
  bool SeekTo(int64_t position, QString& error);

  // Where decoded frames go: samples (frames x 2), the position of the
  // first frame (File: frame at the file's rate, Ogg: the packet number).
  using TSink = std::function<void(const float* samples, int frames, int64_t position)>;
  // Decodes the next packet into sink; false at the end of the file (eof
  // true) or on an error (eof false, error set).
  bool DecodeNext(const TSink& sink, bool& eof, QString& error);

private:
  struct TContexts;
  bool OpenContexts(const QString& path, QString& error);
  bool Measure(QString& error);
  bool MakeResampler(QString& error);
  bool Emit(const TSink& sink, AVFrame* frame, QString& error);

  QString fPath;
  TBackingKind fKind = TBackingKind::File;
  int fOutRate = 48000;
  int fFileRate = 0;
  int64_t fLength = 0;
  std::unique_ptr<TContexts> fCtx;
};

}  // namespace cantiva
