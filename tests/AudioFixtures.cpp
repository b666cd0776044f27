/*
 * Builds audio files for tests and a few helpers around them. WriteFrameWav and WriteSquareWav
 * write float WAV files through libsndfile. WriteEncoded makes compressed files with FFmpeg by
 * sending frames to an encoder and draining its packets into a muxer. JoinFiles concatenates
 * files, and BecomesResting polls the engine until its output is in a given state. SmallDisk
 * stands in for a write function on a disk that fills up, so a test sets the shared SmallDiskRoom
 * before any write goes through it.
 */
#include "tests/AudioFixtures.h"

#include <QFile>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include <unistd.h>

#include "audio/AudioEngine.h"

#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace cantiva::test {

bool BecomesResting(const TAudioEngine& engine, bool resting, std::chrono::milliseconds limit) {
  // Polls every 5 ms until the state matches or the deadline passes; the final read means a change
  // right at the deadline still counts.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (engine.Resting() != resting && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return engine.Resting() == resting;
}

bool WriteFrameWav(const QString& path, int64_t frames, int rate, int channels) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  if (!f) return false;
  // Room for 4096 stereo frames; a mono file fills only the first 4096 floats of each chunk.
  std::vector<float> buf(2 * 4096);
  for (int64_t done = 0; done < frames;) {
    const int64_t n = std::min<int64_t>(4096, frames - done);
    for (int64_t i = 0; i < n; ++i) {
      if (channels == 1) {
        // Each sample carries its frame number: frame 65536 is written as 65536 / 131072 = 0.5.
        buf[size_t(i)] = FrameValue(done + i);
        continue;
      }
      buf[size_t(2 * i)] = FrameValue(done + i);
      buf[size_t(2 * i + 1)] = -FrameValue(done + i);
    }
    // A short write closes the file and reports failure.
    if (sf_writef_float(f, buf.data(), n) != n) {
      sf_close(f);
      return false;
    }
    done += n;
  }
  return sf_close(f) == 0;
}

bool WriteSquareWav(const QString& path, int64_t frames, double hz, float amplitude, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  if (!f) return false;
  std::vector<float> buf(size_t(frames) * 2);
  for (int64_t i = 0; i < frames; ++i)
    buf[size_t(2 * i)] = buf[size_t(2 * i + 1)] = std::fmod(double(i) * hz / rate, 1.0) < 0.5 ? amplitude : -amplitude;
  const bool written = sf_writef_float(f, buf.data(), frames) == frames;
  return sf_close(f) == 0 && written;
}

bool JoinFiles(const QString& path, const QStringList& parts) {
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  for (const QString& part : parts) {
    QFile in(part);
    // Comparing bytes written with the input's size catches a short read or write; the partial
    // output file is left in place.
    if (!in.open(QIODevice::ReadOnly) || out.write(in.readAll()) != in.size()) return false;
  }
  return true;
}

bool WriteEncoded(const QString& path, const char* kind, int64_t frames, int rate, int maxPackets, int channels) {
  const std::string k = kind;
  // Any kind other than "mp3" or "wma" gives Vorbis in Ogg.
  const char* codecName = k == "mp3" ? "libmp3lame" : k == "wma" ? "wmav2" : "libvorbis";
  const char* formatName = k == "mp3" ? "mp3" : k == "wma" ? "asf" : "ogg";
  const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
  if (!codec) return false;
  AVFormatContext* fmt = nullptr;
  const QByteArray file = QFile::encodeName(path);
  if (avformat_alloc_output_context2(&fmt, nullptr, formatName, file.constData()) < 0) return false;
  AVStream* st = avformat_new_stream(fmt, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->sample_rate = rate;
  enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  enc->bit_rate = channels == 1 ? 48000 : 128000;
  av_channel_layout_default(&enc->ch_layout, channels);
  enc->time_base = {1, rate};
  if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  bool ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, enc) >= 0;
  st->time_base = enc->time_base;
  ok = ok && avio_open(&fmt->pb, file.constData(), AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(fmt, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  // Encoders that report no fixed frame size get 1024-sample frames.
  const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
  int written = 0;
  bool full = false;
  // Takes every packet the encoder has ready and moves its timestamps from sample units into the
  // stream's time base, which the muxer may change in the header write. It stops once maxPackets
  // have been written.
  auto drain = [&] {
    while (ok && !full && avcodec_receive_packet(enc, pkt) >= 0) {
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      ok = av_interleaved_write_frame(fmt, pkt) >= 0;
      av_packet_unref(pkt);
      // With maxPackets 50, the 50th packet sets full, which also ends the frame loop below.
      full = maxPackets > 0 && ++written >= maxPackets;
    }
  };
  for (int64_t done = 0; ok && !full && done < frames; done += frameSize) {
    frame->nb_samples = int(std::min<int64_t>(frameSize, frames - done));
    frame->format = enc->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    frame->sample_rate = rate;
    ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int i = 0; ok && i < frame->nb_samples; ++i) {
      const float v = 0.5f * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(done + i) / rate));
      // The frames are planar float, so each channel plane gets the same sample.
      for (int ch = 0; ch < channels; ++ch) reinterpret_cast<float*>(frame->data[ch])[i] = v;
    }
    // The pts counts samples, which matches the encoder's 1/rate time base.
    frame->pts = done;
    ok = ok && avcodec_send_frame(enc, frame) >= 0;
    av_frame_unref(frame);
    drain();
  }
  // The encoder is flushed only when no packet limit was reached; a truncated file drops the
  // packets still buffered but still gets its trailer.
  if (ok && !full) {
    avcodec_send_frame(enc, nullptr);
    drain();
  }
  ok = ok && av_write_trailer(fmt) >= 0;
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  avio_closep(&fmt->pb);
  avformat_free_context(fmt);
  return ok;
}

off_t SmallDiskRoom = 0;

ssize_t SmallDisk(int fd, const void* data, size_t size, off_t offset) {
  // With a room of 1000, a 300-byte write at offset 800 writes 200 bytes; the next write, at 1000,
  // fails with ENOSPC.
  if (offset >= SmallDiskRoom) {
    errno = ENOSPC;
    return -1;
  }
  return ::pwrite(fd, data, std::min<size_t>(size, size_t(SmallDiskRoom - offset)), offset);
}

}  // namespace cantiva::test
