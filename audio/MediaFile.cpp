#include "audio/MediaFile.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace cantiva {

namespace {

QString AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return QString::fromUtf8(text);
}

// A packet after a run of this many that the decoder refuses ends the play
// with an error; single damaged packets are skipped, as players do.
constexpr int kMaxBadPackets = 32;

// What the user is told about a file whose content cannot be played (not
// audio, or not the kind its extension says); the library's own words,
// such as "Invalid data found when processing input", go to stderr.
const QString kNotPlayable = QStringLiteral("not a WAV, MP3, WMA or Ogg Vorbis file that can be played");

// Rates a file is played from: below or above these a header is damaged (a
// rate of a few hertz would turn one packet into hours of sound).
constexpr int kMinFileRate = 1000;
constexpr int kMaxFileRate = 768000;

// The most frames one decoding step hands on, so that what waits for the
// ring stays a fraction of a second whatever a header claims.
constexpr int kMaxStepFrames = 8192;

const QString kNotFound = QStringLiteral("Audio file could not be found!");

bool NotPlayable(const QString& path, const QString& why, QString& error) {
  std::fprintf(stderr, "cantiva: %s: %s\n", qPrintable(path), qPrintable(why));
  error = kNotPlayable;
  return false;
}

// Errors of the system rather than of the file's content keep their text.
bool SystemError(int code) {
  return code == AVERROR(EACCES) || code == AVERROR(EPERM) || code == AVERROR(EIO) ||
         code == AVERROR(ENOMEM) || code == AVERROR(EMFILE) || code == AVERROR(ENFILE);
}

}  // namespace

// The FFmpeg decoder behind IMediaFile, built into libcantiva_media.so.
class TMediaFile final : public IMediaFile {
public:
  TMediaFile();
  ~TMediaFile() override;
  TMediaFile(const TMediaFile&) = delete;
  TMediaFile& operator=(const TMediaFile&) = delete;

  bool Open(const QString& path, TBackingKind kind, int outRate, QString& error) override;
  int64_t Length() const override { return fLength; }
  int FileRate() const override { return fFileRate; }
  bool SetOutRate(int outRate, QString& error) override;
  bool SeekTo(int64_t position, QString& error) override;
  bool DecodeNext(const TSink& sink, bool& eof, QString& error) override;

private:
  struct TContexts;
  bool OpenContexts(const QString& path, QString& error);
  bool Measure(QString& error);
  bool MakeResampler(QString& error);
  bool TakeFrame(const TSink& sink, QString& error);
  bool EmitPart(const TSink& sink, QString& error);
  void FlushResampler(const TSink& sink, int64_t endPos);

  QString fPath;
  TBackingKind fKind = TBackingKind::File;
  int fOutRate = 48000;
  int fFileRate = 0;
  int64_t fLength = 0;
  std::unique_ptr<TContexts> fCtx;
};

// The layout the resampler is given for a decoder's or a frame's: one without
// an order gets the usual one for its channel count.
void InputLayout(const AVChannelLayout& from, AVChannelLayout& to) {
  av_channel_layout_uninit(&to);
  if (from.order == AV_CHANNEL_ORDER_UNSPEC || from.nb_channels <= 0 ||
      av_channel_layout_copy(&to, &from) < 0)
    av_channel_layout_default(&to, std::max(1, from.nb_channels));
}

struct TMediaFile::TContexts {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int stream = -1;
  int64_t packetNo = 0;    // audio packets read so far
  int64_t nextPos = 0;     // File: frame of the next decoded sample
  int64_t dropUntil = 0;   // File: frames before it are skipped (after a seek)
  int64_t currentPacket = 0;
  int badPackets = 0;
  bool draining = false;
  bool receiving = false;  // the decoder may hold more frames of the last packet
  bool done = false;
  // What the resampler was built for; a frame that differs rebuilds it.
  AVChannelLayout inLayout{};
  int inFormat = -1;
  int inRate = 0;
  // The frame being handed on in parts (holding), from sample frameDone on;
  // File: framePos is the position of its first sample.
  bool holding = false;
  int frameDone = 0;
  int64_t framePos = 0;
  std::vector<float> out;

  ~TContexts() {
    CloseInput();
    av_channel_layout_uninit(&inLayout);
    av_packet_free(&pkt);
    av_frame_free(&frame);
  }
  void CloseInput() {
    swr_free(&swr);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }
  AVStream* Stream() const { return fmt->streams[stream]; }
};

TMediaFile::TMediaFile() {
  // Damaged frames are skipped and real failures reported by us; FFmpeg's
  // own warnings about them would only fill the terminal.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}
TMediaFile::~TMediaFile() = default;

bool TMediaFile::Open(const QString& path, TBackingKind kind, int outRate, QString& error) {
  fCtx.reset();
  fPath = path;
  fKind = kind;
  fOutRate = outRate > 0 ? outRate : 48000;
  const QFileInfo info(path);
  // A project names the backing file: only a local regular file is read.
  if (!info.exists()) {
    error = kNotFound;
    return false;
  }
  if (!info.isFile()) {
    error = QStringLiteral("\"%1\" is not a regular file.").arg(path);
    return false;
  }
  if (!OpenContexts(path, error) || !Measure(error)) {
    fCtx.reset();
    return false;
  }
  // The measuring pass read the whole file; decoding starts afresh.
  return OpenContexts(path, error);
}

bool TMediaFile::OpenContexts(const QString& path, QString& error) {
  fCtx = std::make_unique<TContexts>();
  TContexts& c = *fCtx;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", fKind == TBackingKind::Ogg ? "ogg" : "wav,w64,asf,mp3", 0);
  const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
  int rc = avformat_open_input(&c.fmt, url.constData(), nullptr, &options);
  av_dict_free(&options);
  // Gone since it was opened: a later play opens it afresh.
  if (rc == AVERROR(ENOENT) || (rc < 0 && !QFileInfo::exists(path))) {
    error = kNotFound;
    return false;
  }
  if (rc < 0) {
    if (!SystemError(rc)) return NotPlayable(path, AvError(rc), error);
    error = QStringLiteral("The audio file cannot be opened: %1").arg(AvError(rc));
    return false;
  }
  if ((rc = avformat_find_stream_info(c.fmt, nullptr)) < 0) {
    if (!SystemError(rc)) return NotPlayable(path, AvError(rc), error);
    error = QStringLiteral("The audio file cannot be read: %1").arg(AvError(rc));
    return false;
  }
  const AVCodec* codec = nullptr;
  c.stream = av_find_best_stream(c.fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (c.stream < 0 || !codec)
    return NotPlayable(path, QStringLiteral("no sound that can be decoded"), error);
  if (fKind == TBackingKind::Ogg && c.Stream()->codecpar->codec_id != AV_CODEC_ID_VORBIS)
    return NotPlayable(path, QStringLiteral("the Ogg file holds no Vorbis sound"), error);
  c.dec = avcodec_alloc_context3(codec);
  if (!c.dec || avcodec_parameters_to_context(c.dec, c.Stream()->codecpar) < 0 ||
      (rc = avcodec_open2(c.dec, codec, nullptr)) < 0)
    return NotPlayable(path, QStringLiteral("the decoder cannot be opened: %1").arg(AvError(rc)), error);
  fFileRate = c.dec->sample_rate;
  if (fFileRate < kMinFileRate || fFileRate > kMaxFileRate)
    return NotPlayable(path, QStringLiteral("a sample rate of %1 Hz").arg(fFileRate), error);
  InputLayout(c.dec->ch_layout, c.inLayout);
  c.inFormat = c.dec->sample_fmt;
  c.inRate = fFileRate;
  return MakeResampler(error);
}

bool TMediaFile::MakeResampler(QString& error) {
  TContexts& c = *fCtx;
  swr_free(&c.swr);
  AVChannelLayout& in = c.inLayout;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  int rc = swr_alloc_set_opts2(&c.swr, &stereo, AV_SAMPLE_FMT_FLT, fOutRate, &in,
                               AVSampleFormat(c.inFormat), c.inRate, 0, nullptr);
  if (rc >= 0 && in.nb_channels == 1) {
    // Mono goes to both channels at its own level, as a stereo file of the
    // same sound plays; the resampler's own mix would lower it by 3 dB.
    const double toBoth[2] = {1.0, 1.0};
    rc = swr_set_matrix(c.swr, toBoth, 1);
  }
  if (rc >= 0) rc = swr_init(c.swr);
  if (rc < 0) {
    error = QStringLiteral("The audio file's format cannot be converted: %1").arg(AvError(rc));
    return false;
  }
  return true;
}

bool TMediaFile::Measure(QString& error) {
  TContexts& c = *fCtx;
  AVStream* st = c.Stream();
  const AVCodecID id = st->codecpar->codec_id;
  const AVRational frameBase{1, fFileRate};
  const bool pcm = fKind == TBackingKind::File && id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT;
  // A length estimated from the bit rate is not the header's.
  if (pcm && st->duration != AV_NOPTS_VALUE &&
      c.fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    // Uncompressed sound: the header's length is exact.
    fLength = av_rescale_q(st->duration, st->time_base, frameBase);
    if (fLength <= 0) return NotPlayable(fPath, QStringLiteral("the data holds no whole frame"), error);
    return true;
  }
  int64_t packets = 0, duration = 0, bytes = 0;
  for (;;) {
    const int rc = av_read_frame(c.fmt, c.pkt);
    if (rc == AVERROR_EOF) break;
    if (rc < 0) {
      if (!SystemError(rc)) return NotPlayable(fPath, AvError(rc), error);
      error = QStringLiteral("The audio file cannot be read: %1").arg(AvError(rc));
      return false;
    }
    if (c.pkt->stream_index == c.stream) {
      ++packets;
      bytes += c.pkt->size;
      duration += std::max<int64_t>(0, c.pkt->duration);
    }
    av_packet_unref(c.pkt);
  }
  if (packets == 0) return NotPlayable(fPath, QStringLiteral("no sound"), error);
  // A data chunk shorter than one frame gives the reader no length of its own.
  const int frameBytes = st->codecpar->ch_layout.nb_channels * av_get_bits_per_sample(id) / 8;
  if (pcm && bytes < std::max(1, frameBytes))
    return NotPlayable(fPath, QStringLiteral("the data holds no whole frame"), error);
  if (fKind == TBackingKind::Ogg) {
    fLength = packets;
  } else if (duration > 0) {
    fLength = av_rescale_q(duration, st->time_base, frameBase);
  } else if (c.fmt->duration != AV_NOPTS_VALUE) {
    fLength = av_rescale_q(c.fmt->duration, AV_TIME_BASE_Q, frameBase);
  } else {
    fLength = 0;
  }
  return true;
}

bool TMediaFile::SetOutRate(int outRate, QString& error) {
  if (outRate <= 0 || outRate == fOutRate) return true;
  fOutRate = outRate;
  return !fCtx || !fCtx->dec || MakeResampler(error);
}

bool TMediaFile::SeekTo(int64_t position, QString& error) {
  if (!fCtx) {
    error = QStringLiteral("The audio file is not open.");
    return false;
  }
  if (fKind == TBackingKind::Ogg || position <= 0) {
    // From the start: a fresh read is exact for every format.
    return OpenContexts(fPath, error);
  }
  TContexts& c = *fCtx;
  AVStream* st = c.Stream();
  int64_t ts = av_rescale_q(position, AVRational{1, fFileRate}, st->time_base);
  if (st->start_time != AV_NOPTS_VALUE) ts += st->start_time;
  const int rc = av_seek_frame(c.fmt, c.stream, ts, AVSEEK_FLAG_BACKWARD);
  if (rc < 0) {
    error = QStringLiteral("The audio file cannot be positioned: %1").arg(AvError(rc));
    return false;
  }
  avcodec_flush_buffers(c.dec);
  av_frame_unref(c.frame);
  c.nextPos = position;
  c.dropUntil = position;
  c.draining = c.done = c.receiving = c.holding = false;
  c.badPackets = 0;
  return MakeResampler(error);
}

bool TMediaFile::TakeFrame(const TSink& sink, QString& error) {
  TContexts& c = *fCtx;
  AVFrame* frame = c.frame;
  const int rate = frame->sample_rate > 0 ? frame->sample_rate : c.inRate;
  if (rate < kMinFileRate || rate > kMaxFileRate)
    return NotPlayable(fPath, QStringLiteral("a sample rate of %1 Hz partway").arg(rate), error);
  const int n = frame->nb_samples;
  int64_t pos = c.nextPos;  // File: in frames at the file's first rate
  if (fKind == TBackingKind::File && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    int64_t ts = frame->best_effort_timestamp;
    if (c.Stream()->start_time != AV_NOPTS_VALUE) ts -= c.Stream()->start_time;
    pos = av_rescale_q(ts, c.Stream()->time_base, AVRational{1, fFileRate});
  }
  // Joined or chained files change their channels, sample format or rate
  // partway: the sound so far leaves the resampler, which is built anew.
  AVChannelLayout layout{};
  InputLayout(frame->ch_layout, layout);
  const bool changed = av_channel_layout_compare(&layout, &c.inLayout) != 0 ||
                       frame->format != c.inFormat || rate != c.inRate;
  if (changed) {
    FlushResampler(sink, pos);
    av_channel_layout_uninit(&c.inLayout);
    c.inLayout = layout;
    c.inFormat = frame->format;
    c.inRate = rate;
    if (!MakeResampler(error)) return false;
  } else {
    av_channel_layout_uninit(&layout);
  }
  c.frameDone = 0;
  if (fKind == TBackingKind::File) {
    const int64_t length = av_rescale(n, fFileRate, rate);
    c.nextPos = pos + length;
    if (pos + length <= c.dropUntil) {
      av_frame_unref(frame);
      return true;
    }
    if (pos < c.dropUntil)
      c.frameDone = int(std::min<int64_t>(n, av_rescale(c.dropUntil - pos, rate, fFileRate)));
    c.dropUntil = 0;
    c.framePos = pos;
  }
  c.holding = true;
  return true;
}

bool TMediaFile::EmitPart(const TSink& sink, QString& error) {
  TContexts& c = *fCtx;
  AVFrame* frame = c.frame;
  const int first = c.frameDone;
  const int most = std::max(1, int(av_rescale(kMaxStepFrames, c.inRate, fOutRate)));
  const int n = std::min(frame->nb_samples - first, most);
  int64_t position = c.currentPacket;
  if (fKind == TBackingKind::File) {
    // Frames still inside the resampler come out first.
    position = c.framePos + av_rescale(first, fFileRate, c.inRate) - swr_get_delay(c.swr, fFileRate);
  }
  const int bytes = av_get_bytes_per_sample(AVSampleFormat(frame->format));
  const int channels = frame->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
  std::vector<const uint8_t*> in(size_t(std::max(1, channels)));
  for (int ch = 0; ch < (planar ? channels : 1); ++ch)
    in[size_t(ch)] = frame->extended_data[ch] + size_t(first) * bytes * (planar ? 1 : channels);
  const int cap = swr_get_out_samples(c.swr, n);
  c.out.resize(size_t(std::max(cap, 0)) * 2);
  uint8_t* outPtr = reinterpret_cast<uint8_t*>(c.out.data());
  const int got = n > 0 ? swr_convert(c.swr, &outPtr, cap, in.data(), n) : 0;
  c.frameDone = first + std::max(n, 0);
  if (c.frameDone >= frame->nb_samples) {
    av_frame_unref(frame);
    c.holding = false;
  }
  if (got < 0) {
    error = QStringLiteral("The audio file's sound cannot be converted: %1").arg(AvError(got));
    return false;
  }
  if (got > 0) sink(c.out.data(), got, std::max<int64_t>(0, position));
  return true;
}

void TMediaFile::FlushResampler(const TSink& sink, int64_t endPos) {
  TContexts& c = *fCtx;
  const int64_t tail = swr_get_delay(c.swr, fOutRate);
  if (tail <= 0) return;
  c.out.resize(size_t(tail + 32) * 2);
  uint8_t* outPtr = reinterpret_cast<uint8_t*>(c.out.data());
  const int got = swr_convert(c.swr, &outPtr, int(tail + 32), nullptr, 0);
  const int64_t position = fKind == TBackingKind::File
                               ? std::max<int64_t>(0, endPos - av_rescale(tail, fFileRate, fOutRate))
                               : c.currentPacket;
  if (got > 0) sink(c.out.data(), got, position);
}

bool TMediaFile::DecodeNext(const TSink& sink, bool& eof, QString& error) {
  eof = false;
  if (!fCtx || !fCtx->dec) {
    error = QStringLiteral("The audio file is not open.");
    return false;
  }
  TContexts& c = *fCtx;
  if (c.done) {
    eof = true;
    return false;
  }
  // One step hands on at most kMaxStepFrames: a long frame goes in parts.
  if (c.holding) return EmitPart(sink, error);
  if (!c.receiving && !c.draining) {
    for (;;) {
      const int rc = av_read_frame(c.fmt, c.pkt);
      if (rc == AVERROR_EOF) {
        c.draining = true;
        break;
      }
      if (rc < 0) {
        error = QStringLiteral("The audio file cannot be read: %1").arg(AvError(rc));
        return false;
      }
      if (c.pkt->stream_index != c.stream) {
        av_packet_unref(c.pkt);
        continue;
      }
      c.currentPacket = c.packetNo++;
      const int sent = avcodec_send_packet(c.dec, c.pkt);
      av_packet_unref(c.pkt);
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        if (++c.badPackets > kMaxBadPackets) return NotPlayable(fPath, AvError(sent), error);
        return true;
      }
      c.badPackets = 0;
      break;
    }
    if (c.draining) avcodec_send_packet(c.dec, nullptr);
    c.receiving = true;
  }
  for (;;) {
    const int rc = avcodec_receive_frame(c.dec, c.frame);
    if (rc == AVERROR(EAGAIN)) {
      c.receiving = false;
      return true;
    }
    if (rc == AVERROR_EOF) break;
    if (rc < 0) {
      c.receiving = false;
      if (++c.badPackets > kMaxBadPackets) return NotPlayable(fPath, AvError(rc), error);
      return true;
    }
    if (!TakeFrame(sink, error)) {
      av_frame_unref(c.frame);
      return false;
    }
    if (c.holding) return EmitPart(sink, error);
  }
  // The end: what the resampler still holds, then nothing more.
  FlushResampler(sink, c.nextPos);
  c.done = true;
  eof = true;
  return false;
}

}  // namespace cantiva

// The module's entry points, found by name when it is loaded.
extern "C" __attribute__((visibility("default"))) cantiva::IMediaFile* cantiva_media_make() {
  return new cantiva::TMediaFile;
}

// The version of the libraries the module runs with, not the headers it was
// built against; null when they report none.
extern "C" __attribute__((visibility("default"))) const char* cantiva_media_version() {
  return avformat_version() != 0 ? av_version_info() : nullptr;
}
