#include "audio/RecordWriter.h"
#include "tests/AudioFixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <unistd.h>

namespace cantiva {
namespace {

using namespace std::chrono_literals;

struct TReadBack {
  bool ok = false;
  SF_INFO info{};
  std::vector<float> samples;
  QByteArray bytes;  // the file as it lies on disk
};

TReadBack ReadBack(const QString& path) {
  TReadBack r;
  QFile f(path);
  if (f.open(QIODevice::ReadOnly)) r.bytes = f.readAll();
  SNDFILE* s = sf_open(QFile::encodeName(path).constData(), SFM_READ, &r.info);
  if (!s) return r;
  r.samples.resize(size_t(r.info.frames * r.info.channels));
  r.ok = sf_readf_float(s, r.samples.data(), r.info.frames) == r.info.frames;
  sf_close(s);
  return r;
}

uint32_t Le32(const QByteArray& b, qsizetype at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The sizes a WAV file's header gives, as a reader that trusts them sees
// them: the RIFF size and the data chunk's size; -1 when there is no such
// field.
std::pair<int64_t, int64_t> WaveHeaderSizes(const QByteArray& b) {
  if (b.size() < 12 || !b.startsWith("RIFF")) return {-1, -1};
  for (qsizetype at = 12; at + 8 <= b.size(); at += 8 + Le32(b, at + 4) + (Le32(b, at + 4) & 1))
    if (b.mid(at, 4) == "data") return {Le32(b, 4), Le32(b, at + 4)};
  return {Le32(b, 4), -1};
}

// A sine of the given peak on every channel, the right channel at half level.
std::vector<float> Sine(int rate, int channels, int frames, float peak) {
  std::vector<float> v(size_t(frames * channels));
  for (int i = 0; i < frames; ++i) {
    const float x = peak * float(std::sin(2.0 * std::numbers::pi * 441.0 * i / rate));
    for (int c = 0; c < channels; ++c) v[size_t(i * channels + c)] = c == 0 ? x : x / 2;
  }
  return v;
}

float Peak(const std::vector<float>& v, int channels, int channel) {
  float p = 0;
  for (size_t i = size_t(channel); i < v.size(); i += size_t(channels)) p = std::max(p, std::fabs(v[i]));
  return p;
}

// Writes the samples in audio-callback sized blocks and finishes the file.
void Record(TRecordWriter& w, const std::vector<float>& samples, int channels) {
  constexpr int block = 256;
  const int frames = int(samples.size()) / channels;
  for (int at = 0; at < frames; at += block)
    ASSERT_EQ(w.Write(samples.data() + size_t(at * channels), std::min(block, frames - at)),
              std::min(block, frames - at));
  QString error;
  ASSERT_TRUE(w.Finish(error)) << error.toStdString();
}

TEST(RecordWriterTest, WaveAtEveryRateAndDepthReadsBackAsSet) {
  QTemporaryDir dir;
  const int subtypes[] = {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32};
  const int bitsList[] = {8, 16, 24, 32};
  for (const int rate : {11025, 44100, 48000, 96000}) {
    for (int b = 0; b < 4; ++b) {
      const int bits = bitsList[b];
      const std::string name = std::to_string(rate) + " Hz " + std::to_string(bits) + " bits";
      const QString path = dir.filePath(QStringLiteral("r%1_%2.wav").arg(rate).arg(bits));
      const int frames = rate / 4;  // a quarter of a second
      TRecordWriter w;
      w.SetGain(0.5f);
      QString error;
      ASSERT_TRUE(w.Open(path, {TRecordFormat::Wave, rate, bits, 2}, error)) << error.toStdString();
      EXPECT_EQ(w.FileName(), path);
      Record(w, Sine(rate, 2, frames, 0.8f), 2);
      EXPECT_TRUE(w.FileName().isEmpty());
      EXPECT_EQ(w.FramesWritten(), uint64_t(frames)) << name;

      const TReadBack r = ReadBack(path);
      ASSERT_TRUE(r.ok) << name;
      // A RIFF WAVE file, its format chunk in the extensible form.
      EXPECT_EQ(r.info.format, SF_FORMAT_WAVEX | subtypes[b]) << name;
      EXPECT_TRUE(r.bytes.startsWith("RIFF") && r.bytes.mid(8, 4) == "WAVE") << name;
      EXPECT_EQ(r.info.samplerate, rate) << name;
      EXPECT_EQ(r.info.channels, 2) << name;
      EXPECT_EQ(r.info.frames, frames) << name;
      // 0.8 at gain 0.5; one step of 8 bits is 1/128.
      const float tolerance = bits == 8 ? 0.01f : 0.001f;
      EXPECT_NEAR(Peak(r.samples, 2, 0), 0.4f, tolerance) << name;
      EXPECT_NEAR(Peak(r.samples, 2, 1), 0.2f, tolerance) << name;
    }
  }
}

TEST(RecordWriterTest, EightBitSamplesAreUnsignedAroundTheMiddle) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"u8.wav"_qs);
  TRecordWriter w;
  QString error;
  ASSERT_TRUE(w.Open(path, {TRecordFormat::Wave, 11025, 8, 1}, error));
  Record(w, {0.0f, 0.0f, 1.0f, -1.0f}, 1);
  const TReadBack r = ReadBack(path);
  ASSERT_TRUE(r.ok);
  ASSERT_GE(r.bytes.size(), 4);
  // The data chunk ends the file: silence is 128, full scale 255 and 0 or 1.
  const auto* data = reinterpret_cast<const unsigned char*>(r.bytes.constData() + r.bytes.size() - 4);
  EXPECT_EQ(data[0], 128);
  EXPECT_EQ(data[1], 128);
  EXPECT_EQ(data[2], 255);
  EXPECT_LE(data[3], 1);
}

TEST(RecordWriterTest, LoudInputSaturatesAtFullScale) {
  QTemporaryDir dir;
  for (const int bits : {8, 16, 24, 32}) {
    const QString path = dir.filePath(QStringLiteral("clip%1.wav").arg(bits));
    TRecordWriter w;
    w.SetGain(2.0f);
    QString error;
    ASSERT_TRUE(w.Open(path, {TRecordFormat::Wave, 44100, bits, 1}, error));
    // 0.9 x 2 and 3 x 2 go beyond full scale; a NaN is silence.
    Record(w, {0.9f, -0.9f, 3.0f, -3.0f, 0.25f, std::nanf("")}, 1);
    const TReadBack r = ReadBack(path);
    ASSERT_TRUE(r.ok) << bits;
    ASSERT_EQ(r.samples.size(), 6u) << bits;
    const float step = bits == 8 ? 0.01f : 0.0001f;
    EXPECT_NEAR(r.samples[0], 1.0f, step) << bits;
    EXPECT_NEAR(r.samples[1], -1.0f, step) << bits;
    EXPECT_NEAR(r.samples[2], 1.0f, step) << bits;
    EXPECT_NEAR(r.samples[3], -1.0f, step) << bits;
    EXPECT_NEAR(r.samples[4], 0.5f, step) << bits;
    EXPECT_NEAR(r.samples[5], 0.0f, step) << bits;
  }
}

TEST(RecordWriterTest, OggVorbisFromFortyFourKilohertzSixteenBitInput) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"take.ogg"_qs);
  const int frames = 44100;
  TRecordWriter w;
  w.SetGain(0.5f);
  QString error;
  ASSERT_TRUE(w.Open(path, {TRecordFormat::OggVorbis, 44100, 16, 2}, error)) << error.toStdString();
  Record(w, Sine(44100, 2, frames, 0.8f), 2);

  const TReadBack r = ReadBack(path);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.info.format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  EXPECT_EQ(r.info.samplerate, 44100);
  EXPECT_EQ(r.info.channels, 2);
  EXPECT_NEAR(double(r.info.frames), frames, 1024);
  EXPECT_TRUE(r.bytes.startsWith("OggS"));
  // Lossy, so the level only roughly.
  EXPECT_NEAR(Peak(r.samples, 2, 0), 0.4f, 0.05f);
  EXPECT_NEAR(Peak(r.samples, 2, 1), 0.2f, 0.05f);
}

TEST(RecordWriterTest, RefusedSettingsAndFilesOpenNothing) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"x.wav"_qs);
  const TRecordSettings refused[] = {
      {TRecordFormat::Wave, 22050, 16, 2},     {TRecordFormat::Wave, 44100, 12, 2},
      {TRecordFormat::Wave, 44100, 16, 0},     {TRecordFormat::Wave, 44100, 16, 3},
      {TRecordFormat::OggVorbis, 48000, 16, 2}, {TRecordFormat::OggVorbis, 44100, 24, 2},
  };
  for (const TRecordSettings& s : refused) {
    TRecordWriter w;
    QString error;
    EXPECT_FALSE(w.Open(path, s, error)) << s.SampleRate << " " << s.Bits << " " << s.Channels;
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(w.Write(std::vector<float>(8).data(), 4), 0);
  }
  EXPECT_FALSE(QFile::exists(path));

  TRecordWriter w;
  QString error;
  const QString missing = dir.filePath(u"no/such/folder/x.wav"_qs);
  EXPECT_FALSE(w.Open(missing, {}, error));
  EXPECT_TRUE(error.contains(missing)) << error.toStdString();
  EXPECT_TRUE(w.FileName().isEmpty());
  EXPECT_TRUE(w.Finish(error));  // nothing open: nothing to do
}

// A file cut off while it is written, as by a crash, reads back with what
// the last header update covered.
TEST(RecordWriterTest, WaveHeaderIsKeptValidWhileWriting) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"open.wav"_qs);
  TRecordWriter w(2.0, 0ms);
  QString error;
  ASSERT_TRUE(w.Open(path, {TRecordFormat::Wave, 48000, 24, 2}, error));
  const std::vector<float> sine = Sine(48000, 2, 12000, 0.5f);
  ASSERT_EQ(w.Write(sine.data(), 12000), 12000);

  constexpr int64_t dataBytes = 12000 * 2 * 3;
  TReadBack r;
  for (auto until = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
    r = ReadBack(path);
    if (WaveHeaderSizes(r.bytes).second == dataBytes) break;
  }
  // A read that ran while the header was updated may pair the new header
  // with the file's older length; one begun after the update cannot.
  r = ReadBack(path);
  // The header's own sizes cover every frame, not only a lenient reader's guess.
  EXPECT_EQ(WaveHeaderSizes(r.bytes), std::make_pair(int64_t(r.bytes.size()) - 8, dataBytes));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.info.frames, 12000);
  EXPECT_EQ(r.info.samplerate, 48000);
  EXPECT_NEAR(Peak(r.samples, 2, 0), 0.5f, 0.001f);
  ASSERT_TRUE(w.Finish(error));
  EXPECT_EQ(ReadBack(path).info.frames, 12000);
}

TEST(RecordWriterTest, FullQueueDropsFramesWithoutWaiting) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"full.wav"_qs);
  TRecordWriter w(0.01);  // the smallest queue, 1024 frames
  QString error;
  ASSERT_TRUE(w.Open(path, {TRecordFormat::Wave, 11025, 16, 1}, error));
  const std::vector<float> many(100000, 0.25f);
  const int queued = w.Write(many.data(), 100000);
  EXPECT_LE(queued, 1024);
  EXPECT_GT(queued, 0);
  EXPECT_EQ(w.FramesDropped(), uint64_t(100000 - queued));
  ASSERT_TRUE(w.Finish(error));
  EXPECT_EQ(ReadBack(path).info.frames, queued);
}

// A file that cannot be written says so while it is written, with the
// system's reason; the rest is dropped, and the file keeps what is whole on
// disk: a WAV file with its header's sizes right, an Ogg stream of whole pages.
TEST(RecordWriterTest, AFullDiskIsSeenAtOnceAndTheFileKeepsWhatFitted) {
  const struct {
    TRecordSettings settings;
    off_t room;
  } cases[] = {
      {{TRecordFormat::Wave, 48000, 24, 2}, 300001},
      {{TRecordFormat::Wave, 11025, 8, 1}, 20001},
      {{TRecordFormat::OggVorbis, 44100, 16, 2}, 12001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.SampleRate);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"full"_qs);
    test::SmallDiskRoom = c.room;
    TRecordWriter w;
    w.SetWriteFunctionForTest(test::SmallDisk);
    QString error;
    ASSERT_TRUE(w.Open(path, c.settings, error)) << error.toStdString();
    const int rate = c.settings.SampleRate, channels = c.settings.Channels;
    const std::vector<float> second = Sine(rate, channels, rate, 0.5f);
    for (int i = 0; i < 5 && !w.Failed(); ++i) {
      w.Write(second.data(), rate);
      for (auto until = std::chrono::steady_clock::now() + 10s;
           !w.Failed() && w.FramesWritten() < uint64_t((i + 1) * rate) &&
           std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(w.Failed());
    EXPECT_EQ(w.FailureReason(), u"No space left on device"_qs);
    EXPECT_EQ(w.Write(second.data(), 100), 0);  // nothing more is taken
    const uint64_t kept = w.FramesWritten();
    EXPECT_FALSE(w.Finish(error));
    EXPECT_EQ(error, u"Cannot write record file \""_qs + path + u"\": No space left on device"_qs);

    const TReadBack r = ReadBack(path);
    ASSERT_TRUE(r.ok);
    EXPECT_LE(r.bytes.size(), c.room);
    EXPECT_GT(r.info.frames, 0);
    if (c.settings.Format == TRecordFormat::Wave) {
      EXPECT_EQ(uint64_t(r.info.frames), kept);
      EXPECT_EQ(WaveHeaderSizes(r.bytes).first, r.bytes.size() - 8);
      EXPECT_EQ(WaveHeaderSizes(r.bytes).second, r.info.frames * channels * c.settings.Bits / 8);
    } else {
      EXPECT_EQ(r.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_OGG);
      EXPECT_NEAR(double(r.info.frames), double(kept), 1.0);
      // The stream ends where a page ends: the last page is whole.
      const qsizetype last = r.bytes.lastIndexOf("OggS");
      ASSERT_GE(last, 0);
      const auto* p = reinterpret_cast<const unsigned char*>(r.bytes.constData() + last);
      qsizetype size = 27 + p[26];
      for (int i = 0; i < p[26]; ++i) size += p[27 + i];
      EXPECT_EQ(last + size, r.bytes.size());
    }
    EXPECT_NEAR(Peak(r.samples, channels, 0), 0.5f, 0.05f);
  }
}

// A disk too full for a WAV file's header refuses the open with the reason,
// and leaves no file. (An Ogg stream's headers go out with its first pages.)
TEST(RecordWriterTest, ADiskWithoutRoomForTheHeaderRefusesTheOpen) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"none"_qs);
  test::SmallDiskRoom = 10;
  TRecordWriter w;
  w.SetWriteFunctionForTest(test::SmallDisk);
  QString error;
  EXPECT_FALSE(w.Open(path, {TRecordFormat::Wave, 44100, 16, 2}, error));
  EXPECT_EQ(error, u"Cannot create record file \""_qs + path + u"\": No space left on device"_qs);
  EXPECT_FALSE(w.IsOpen());
  EXPECT_FALSE(QFile::exists(path));
}

TEST(RecordWriterTest, OpeningAgainFinishesTheFirstFile) {
  QTemporaryDir dir;
  const QString a = dir.filePath(u"a.wav"_qs), b = dir.filePath(u"b.wav"_qs);
  QString error;
  {
    TRecordWriter w;
    ASSERT_TRUE(w.Open(a, {TRecordFormat::Wave, 44100, 16, 2}, error));
    const std::vector<float> s = Sine(44100, 2, 1000, 0.5f);
    w.Write(s.data(), 1000);
    ASSERT_TRUE(w.Open(b, {TRecordFormat::Wave, 44100, 16, 2}, error));
    EXPECT_EQ(ReadBack(a).info.frames, 1000);
    w.Write(s.data(), 500);
  }  // the destructor finishes the second one
  EXPECT_EQ(ReadBack(b).info.frames, 500);
}

// The audio callback and the writer thread run side by side; every frame
// arrives, in order.
TEST(RecordWriterThreadTest, ProducerThreadWhileTheWriterDrains) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"threads.wav"_qs);
  constexpr int rate = 48000, block = 256, blocks = 200;  // about a second
  TRecordWriter w(4.0, 20ms);
  QString error;
  ASSERT_TRUE(w.Open(path, {TRecordFormat::Wave, rate, 32, 2}, error));
  const auto value = [](int frame, int channel) {
    return float((frame * 7 + channel * 3) % 2001 - 1000) / 1000.0f;
  };

  std::thread producer([&] {
    std::vector<float> buf(block * 2);
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < block; ++i)
        for (int c = 0; c < 2; ++c) buf[size_t(i * 2 + c)] = value(b * block + i, c);
      w.Write(buf.data(), block);
      std::this_thread::sleep_for(std::chrono::microseconds(2000));
    }
  });
  // The record volume is set from the UI thread meanwhile.
  std::thread gain([&] {
    for (int i = 0; i < 50; ++i) {
      w.SetGain(1.0f);
      std::this_thread::sleep_for(1ms);
    }
  });
  producer.join();
  gain.join();
  // The writer thread takes the frames without waiting for Finish.
  for (auto until = std::chrono::steady_clock::now() + 20s;
       w.FramesWritten() < uint64_t(block * blocks) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(2ms);
  EXPECT_EQ(w.FramesWritten(), uint64_t(block * blocks));
  ASSERT_TRUE(w.Finish(error)) << error.toStdString();
  EXPECT_EQ(w.FramesDropped(), 0u);

  const TReadBack r = ReadBack(path);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.info.frames, block * blocks);
  int wrong = 0;
  for (int i = 0; i < block * blocks; ++i)
    for (int c = 0; c < 2; ++c)
      if (std::fabs(r.samples[size_t(i * 2 + c)] - value(i, c)) > 1e-6f) ++wrong;
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace cantiva
