#include "audio/BackingPlayer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <thread>

#include "audio/AudioEngine.h"
#include "audio/GraphicEq.h"
#include "audio/MediaFile.h"
#include "audio/PlayGraph.h"
#include "tests/AudioFixtures.h"

namespace cantiva {
namespace {

using test::FrameValue;

const QString kDevice = QStringLiteral("Null Output");
constexpr int kBuffer = 256;

// The graph in a pulled null output, with the file player's switch on.
struct TRig {
  QTemporaryDir dir;
  TNullAudioBackend backend{{kDevice}, {}};
  TAudioEngine engine{backend, {48000, kBuffer}};
  TPlayGraph graph{engine};
  TBackingPlayer& file = graph.FilePlayer();
  TBackingPlayer& ogg = graph.OggPlayer();
  std::vector<std::array<int64_t, 3>> progress;
  int stops = 0;
  QStringList errors;

  TRig() {
    QString error;
    EXPECT_TRUE(engine.Open(kDevice, error));
    graph.SetSwitch(TPlayGraph::kFileInput, true);
    graph.SetSwitch(TPlayGraph::kOggInput, true);
    for (TBackingPlayer* p : {&file, &ogg}) {
      p->OnProgress = [this](int64_t s, int64_t e, int64_t c) { progress.push_back({s, e, c}); };
      p->OnStop = [this] { ++stops; };
      p->OnError = [this](const QString& e) { errors << e; };
    }
  }
  QString Path(const QString& name) const { return dir.filePath(name); }
  // Pulls frames buffer by buffer, each time once the decoder has caught up.
  std::vector<float> Pull(int frames) {
    std::vector<float> all;
    for (int done = 0; done < frames; done += kBuffer) {
      file.WaitBuffered();
      ogg.WaitBuffered();
      const std::vector<float> part = backend.Render(std::min(kBuffer, frames - done));
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }
  bool Open(TBackingPlayer& p, const QString& path) {
    p.SetFileName(path);
    QString error;
    const bool ok = p.Open(error);
    EXPECT_TRUE(ok) << error.toStdString();
    return ok;
  }
};

// The frame that the first sample of out carries, -1 for silence.
int64_t FrameAt(const std::vector<float>& out, size_t frame = 0) {
  const float left = out.at(2 * frame);
  if (left == 0.0f) return -1;
  EXPECT_FLOAT_EQ(out.at(2 * frame + 1), -left);
  return std::lround(left * 131072.0);
}

bool Consecutive(const std::vector<float>& out, int64_t first) {
  for (size_t i = 0; i < out.size() / 2; ++i)
    if (out[2 * i] != FrameValue(first + int64_t(i))) return false;
  return true;
}

bool Silent(const std::vector<float>& out) {
  return std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; });
}

TEST(BackingPlayer, ExtensionsChooseThePlayer) {
  for (const char* e : {".wav", ".wave", ".wma", ".mp3"}) EXPECT_EQ(BackingKindFor(e), TBackingKind::File) << e;
  EXPECT_EQ(BackingKindFor(".ogg"), TBackingKind::Ogg);
  for (const char* e : {".flac", ".WAV", "", ".ogv", "wav"}) EXPECT_FALSE(BackingKindFor(e).has_value()) << e;
}

TEST(BackingPlayer, PositionsAreExactFramesThroughPlayPauseSeekAndStop) {
  TRig rig;
  const QString path = rig.Path("frames.wav");
  ASSERT_TRUE(test::WriteFrameWav(path, 60000));
  ASSERT_TRUE(rig.Open(rig.file, path));
  EXPECT_EQ(rig.file.SamplesCount(), 60000);
  EXPECT_EQ(rig.file.FileRate(), 48000);

  QString error;
  ASSERT_TRUE(rig.file.Start(error)) << error.toStdString();
  std::vector<float> out = rig.Pull(1000);
  EXPECT_TRUE(Consecutive(out, 0));
  EXPECT_EQ(rig.file.CurrentSample(), 1000);
  rig.graph.DeliverReports();
  ASSERT_FALSE(rig.progress.empty());
  EXPECT_EQ(rig.progress.back(), (std::array<int64_t, 3>{0, 60000, 1000}));

  // Pause holds the position and plays nothing; Resume goes on from it.
  rig.file.Pause();
  EXPECT_TRUE(rig.file.Paused());
  EXPECT_TRUE(Silent(rig.Pull(700)));
  EXPECT_EQ(rig.file.CurrentSample(), 1000);
  rig.file.Resume();
  EXPECT_TRUE(Consecutive(rig.Pull(300), 1000));

  // A seek while playing: the next buffer starts at the new frame.
  rig.file.SetCurrentSample(30000);
  EXPECT_EQ(rig.file.CurrentSample(), 30000);
  EXPECT_TRUE(Consecutive(rig.Pull(512), 30000));
  EXPECT_EQ(rig.file.CurrentSample(), 30512);

  // A seek while paused keeps the pause.
  rig.file.Pause();
  rig.file.SetCurrentSample(41234);
  EXPECT_TRUE(Silent(rig.Pull(256)));
  rig.file.Resume();
  EXPECT_EQ(FrameAt(rig.Pull(256)), 41234);

  // Stop, back to frame 0, Start: from the first frame.
  rig.file.Stop();
  EXPECT_TRUE(Silent(rig.Pull(256)));
  rig.file.SetCurrentSample(0);
  ASSERT_TRUE(rig.file.Start(error));
  EXPECT_TRUE(Consecutive(rig.Pull(256), 0));
  EXPECT_EQ(rig.stops, 0);
  EXPECT_TRUE(rig.errors.isEmpty());
}

TEST(BackingPlayer, LevelFollowsTheCoefficientAndTheSwitch) {
  TRig rig;
  const QString path = rig.Path("frames.wav");
  ASSERT_TRUE(test::WriteFrameWav(path, 60000));
  ASSERT_TRUE(rig.Open(rig.file, path));
  ASSERT_TRUE(rig.file.Start());
  for (const double c : {0.8, 0.25, 1.0}) {
    rig.graph.SetCoefficient(TPlayGraph::kFileInput, c);
    const int64_t at = rig.file.CurrentSample();
    const std::vector<float> out = rig.Pull(256);
    for (size_t i = 0; i < 256; ++i) ASSERT_FLOAT_EQ(out[2 * i], float(c) * FrameValue(at + int64_t(i))) << c;
  }
  rig.graph.SetCoefficient(TPlayGraph::kFileInput, 0.0);  // mute
  EXPECT_TRUE(Silent(rig.Pull(512)));
  // A closed switch passes nothing, and the player plays on behind it.
  rig.graph.SetCoefficient(TPlayGraph::kFileInput, 1.0);
  rig.graph.SetSwitch(TPlayGraph::kFileInput, false);
  const int64_t before = rig.file.CurrentSample();
  EXPECT_TRUE(Silent(rig.Pull(512)));
  EXPECT_EQ(rig.file.CurrentSample(), before + 512);
  rig.graph.SetSwitch(TPlayGraph::kFileInput, true);
  EXPECT_EQ(FrameAt(rig.Pull(256)), before + 512);
  // The Ogg input's coefficient is its own.
  rig.graph.SetCoefficient(TPlayGraph::kOggInput, 0.0);
  EXPECT_EQ(FrameAt(rig.Pull(256)), before + 768);
}

TEST(BackingPlayer, TheEndIsReportedOnceAndTheNextStartBeginsAgain) {
  TRig rig;
  const QString path = rig.Path("short.wav");
  ASSERT_TRUE(test::WriteFrameWav(path, 50000));
  ASSERT_TRUE(rig.Open(rig.file, path));
  ASSERT_TRUE(rig.file.Start());
  const std::vector<float> out = rig.Pull(50000 + 1024);
  EXPECT_TRUE(Consecutive(std::vector<float>(out.begin(), out.begin() + 2 * 50000), 0));
  EXPECT_TRUE(Silent(std::vector<float>(out.begin() + 2 * 50000, out.end())));
  rig.graph.DeliverReports();
  EXPECT_EQ(rig.stops, 1);
  EXPECT_EQ(rig.progress.back(), (std::array<int64_t, 3>{0, 50000, 50000}));
  EXPECT_FALSE(rig.file.Playing());
  rig.graph.DeliverReports();
  EXPECT_EQ(rig.stops, 1);

  rig.file.SetCurrentSample(0);
  ASSERT_TRUE(rig.file.Start());
  EXPECT_TRUE(Consecutive(rig.Pull(256), 0));

  // An end that the UI has not yet seen belongs to its own play: after a
  // new Start it stops nothing.
  rig.file.SetCurrentSample(49000);
  rig.Pull(2048);
  rig.file.Stop();
  rig.file.SetCurrentSample(0);
  ASSERT_TRUE(rig.file.Start());
  rig.graph.DeliverReports();
  EXPECT_EQ(rig.stops, 1);
  EXPECT_TRUE(rig.file.Playing());
  EXPECT_TRUE(Consecutive(rig.Pull(256), 0));
}

TEST(BackingPlayer, LengthsAreExactAtTheTooShortBoundary) {
  TRig rig;
  for (const int64_t frames : {49999, 50000}) {
    for (const int rate : {44100, 48000}) {
      const QString path = rig.Path(QStringLiteral("len%1_%2.wav").arg(frames).arg(rate));
      ASSERT_TRUE(test::WriteFrameWav(path, frames, rate));
      ASSERT_TRUE(rig.Open(rig.file, path));
      EXPECT_EQ(rig.file.SamplesCount(), frames) << rate;
      EXPECT_EQ(rig.file.FileRate(), rate);
      rig.file.Close();
      EXPECT_EQ(rig.file.SamplesCount(), frames);  // kept after Close
    }
  }
  for (const int packets : {50, 51}) {
    const QString path = rig.Path(QStringLiteral("p%1.ogg").arg(packets));
    ASSERT_TRUE(test::WriteEncoded(path, "ogg", 441000, 44100, packets));
    ASSERT_TRUE(rig.Open(rig.ogg, path));
    EXPECT_EQ(rig.ogg.SamplesCount(), packets);
    // The first report, inside Start, carries the last packet's number.
    rig.progress.clear();
    ASSERT_TRUE(rig.ogg.Start());
    ASSERT_EQ(rig.progress.size(), 1u);
    EXPECT_EQ(rig.progress[0], (std::array<int64_t, 3>{0, packets - 1, 0}));
    rig.ogg.Stop();
  }
}

TEST(BackingPlayer, ResampledFilesKeepTheirOwnFrames) {
  TRig rig;
  const QString path = rig.Path("44k.wav");
  ASSERT_TRUE(test::WriteFrameWav(path, 88200, 44100));
  ASSERT_TRUE(rig.Open(rig.file, path));
  ASSERT_TRUE(rig.file.Start());
  const std::vector<float> out = rig.Pull(48000);
  EXPECT_NEAR(double(rig.file.CurrentSample()), 44100.0, 64.0);
  // The ramp is still a ramp at the output rate: 44100 file frames a second.
  EXPECT_NEAR(out[2 * 24000] * 131072.0, 22050.0, 64.0);
  rig.file.SetCurrentSample(60000);
  EXPECT_NEAR(double(FrameAt(rig.Pull(256), 100)), 60000 + 100 * 44100.0 / 48000.0, 4.0);
}

TEST(BackingPlayer, CompressedFilesDecodeAndPlay) {
  TRig rig;
  struct TCase {
    const char* kind;
    const char* name;
    TBackingKind player;
  };
  for (const TCase& c : {TCase{"mp3", "tone.mp3", TBackingKind::File}, TCase{"wma", "tone.wma", TBackingKind::File},
                         TCase{"ogg", "tone.ogg", TBackingKind::Ogg}}) {
    SCOPED_TRACE(c.kind);
    const QString path = rig.Path(c.name);
    ASSERT_TRUE(test::WriteEncoded(path, c.kind, 44100 * 2, 44100));
    TBackingPlayer& p = rig.graph.Player(c.player);
    ASSERT_TRUE(rig.Open(p, path));
    if (c.player == TBackingKind::File) EXPECT_NEAR(double(p.SamplesCount()), 88200.0, 4000.0);
    else EXPECT_GT(p.SamplesCount(), 50);
    rig.stops = 0;
    ASSERT_TRUE(p.Start());
    std::vector<float> out = rig.Pull(48000);
    float peak = 0;
    for (size_t i = 24000; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
    EXPECT_NEAR(peak, 0.5f, 0.1f);
    rig.Pull(48000 * 2);
    rig.graph.DeliverReports();
    EXPECT_EQ(rig.stops, 1);
    EXPECT_FALSE(p.Playing());
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join(' ').toStdString();
    p.Close();
  }
}

TEST(BackingPlayer, OggReportsEveryPacketAndStopsAtOnce) {
  TRig rig;
  const QString path = rig.Path("tone.ogg");
  ASSERT_TRUE(test::WriteEncoded(path, "ogg", 441000, 44100, 120));
  ASSERT_TRUE(rig.Open(rig.ogg, path));
  ASSERT_TRUE(rig.ogg.Start());
  EXPECT_TRUE(rig.ogg.Enabled());
  rig.Pull(9600);
  rig.graph.DeliverReports();
  ASSERT_GT(rig.progress.size(), 3u);
  for (size_t i = 0; i < rig.progress.size(); ++i) EXPECT_EQ(rig.progress[i][2], int64_t(i));
  EXPECT_EQ(rig.progress.back()[2], rig.ogg.CurrentSample());
  // Ogg files do not seek.
  const int64_t at = rig.ogg.CurrentSample();
  rig.ogg.SetCurrentSample(at + 40);
  EXPECT_EQ(rig.ogg.CurrentSample(), at);
  // Disabling raises OnStop inside the call; Stop on a stopped player does not.
  rig.ogg.SetEnabled(false);
  EXPECT_EQ(rig.stops, 1);
  rig.ogg.Stop();
  EXPECT_EQ(rig.stops, 1);
  ASSERT_TRUE(rig.ogg.Start());
  rig.ogg.Stop();
  EXPECT_EQ(rig.stops, 2);
  // The file player never raises OnStop for a Stop.
  ASSERT_TRUE(test::WriteFrameWav(rig.Path("f.wav"), 60000));
  ASSERT_TRUE(rig.Open(rig.file, rig.Path("f.wav")));
  ASSERT_TRUE(rig.file.Start());
  rig.file.Stop();
  rig.file.SetEnabled(false);
  EXPECT_EQ(rig.stops, 2);
}

// A mono file sounds in both channels at its own level, as loud as the
// same sound in a stereo file, also through the resampler.
TEST(BackingPlayer, MonoPlaysInBothChannelsAtTheLevelOfStereo) {
  for (int rate : {48000, 44100}) {
    SCOPED_TRACE(rate);
    TRig rig;
    const QString mono = rig.Path("mono.wav"), stereo = rig.Path("stereo.wav");
    ASSERT_TRUE(test::WriteFrameWav(mono, 60000, rate, 1));
    ASSERT_TRUE(test::WriteFrameWav(stereo, 60000, rate, 2));
    std::vector<float> outs[2];
    int i = 0;
    for (const QString& path : {mono, stereo}) {
      ASSERT_TRUE(rig.Open(rig.file, path));
      ASSERT_TRUE(rig.file.Start());
      outs[i++] = rig.Pull(4096);
      rig.file.Close();
    }
    size_t loud = 0;
    for (size_t f = 0; f < 4096; ++f) {
      const float m = outs[0][2 * f], s = outs[1][2 * f];
      EXPECT_EQ(outs[0][2 * f + 1], m) << f;
      ASSERT_NEAR(m, s, 1e-6) << f;
      if (std::fabs(s) > 0.01f) ++loud;
    }
    EXPECT_GT(loud, 1000u);
    if (rate == 48000) {
      EXPECT_TRUE(Consecutive(outs[1], 0));
    }
  }
}

TEST(BackingPlayer, OnlyLocalRegularReadableMediaOpen) {
  TRig rig;
  QFile garbage(rig.Path("noise.wav"));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write(QByteArray(4096, 'x'));
  garbage.close();
  ASSERT_TRUE(test::WriteFrameWav(rig.Path("real.wav"), 60000));
  QDir(rig.dir.path()).mkdir(QStringLiteral("folder.wav"));
  for (const QString& path : {rig.Path("missing.wav"), rig.Path("folder.wav"), QStringLiteral("/dev/zero"),
                              QStringLiteral("http://127.0.0.1/a.mp3"), rig.Path("noise.wav"), QString()}) {
    SCOPED_TRACE(path.toStdString());
    rig.file.SetFileName(path);
    QString error;
    EXPECT_FALSE(rig.file.Open(error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(rig.file.IsOpen());
    EXPECT_FALSE(rig.file.Start(error));
  }
  // A WAV file is not read as an Ogg file.
  rig.ogg.SetFileName(rig.Path("real.wav"));
  QString error;
  EXPECT_FALSE(rig.ogg.Open(error));
}

// A file that is not audio, or not the kind its extension says, is refused
// in the user's words; the library's own text goes to stderr.
TEST(BackingPlayer, ContentThatCannotBePlayedIsNamedSo) {
  TRig rig;
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(rig.Path(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return rig.Path(name);
  };
  const QString ogg = rig.Path("tone.ogg"), wav = rig.Path("frames.wav");
  ASSERT_TRUE(test::WriteEncoded(ogg, "ogg", 44100));
  ASSERT_TRUE(test::WriteFrameWav(wav, 60000));
  QFile::copy(ogg, rig.Path("ogg.mp3"));
  QFile::copy(ogg, rig.Path("ogg.wav"));
  const struct {
    QString path;
    TBackingPlayer* player;
  } cases[] = {
      {write("text.wav", "just some words\n"), &rig.file},
      {write("empty.mp3", {}), &rig.file},
      {write("noise.wma", QByteArray(5000, 'x')), &rig.file},
      {write("header.wav", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16)), &rig.file},
      {rig.Path("ogg.mp3"), &rig.file},
      {rig.Path("ogg.wav"), &rig.file},
      {wav, &rig.ogg},
      {write("text.ogg", "OggS but not really"), &rig.ogg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    c.player->SetFileName(c.path);
    QString error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.player->Open(error));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "not a WAV, MP3, WMA or Ogg Vorbis file that can be played");
    // FFmpeg's own log may come first.
    const std::string prefix = "cantiva: " + c.path.toStdString() + ": ";
    const size_t at = err.find(prefix);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_GT(err.find('\n', at), at + prefix.size() + 2) << err;
  }
}

TEST(BackingPlayer, AFileThatBreaksWhilePlayingIsReported) {
  TRig rig;
  const QString path = rig.Path("cut.mp3");
  ASSERT_TRUE(test::WriteEncoded(path, "mp3", 44100 * 4, 44100));
  ASSERT_TRUE(rig.Open(rig.file, path));
  ASSERT_TRUE(rig.file.Start());
  rig.Pull(4800);
  // The middle of the file turns to noise; the play goes on or ends cleanly.
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(f.size() / 3);
    QByteArray noise(int(f.size() / 3), '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) ^ (i >> 3));
    f.write(noise);
  }
  rig.Pull(48000 * 5);
  rig.graph.DeliverReports();
  EXPECT_EQ(rig.stops + rig.errors.size(), 1);
  EXPECT_FALSE(rig.file.Playing());
  // Gone by the next play, whether closed or still open: Start reports it
  // through OnError.
  ASSERT_TRUE(test::WriteEncoded(path, "mp3", 44100 * 4, 44100));
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    ASSERT_TRUE(rig.Open(rig.file, path));
    if (closed) rig.file.Close();
    ASSERT_TRUE(QFile::remove(path));
    rig.errors.clear();
    EXPECT_FALSE(rig.file.Start());
    EXPECT_EQ(rig.errors, QStringList{QStringLiteral("Audio file could not be found!")});
    EXPECT_FALSE(rig.file.Playing());
    EXPECT_TRUE(Silent(rig.Pull(256)));
    ASSERT_TRUE(test::WriteEncoded(path, "mp3", 44100 * 4, 44100));
  }
}

// Files joined as `cat` joins them, a stereo one then a mono one, change
// their channels (and here their rate) partway: the play goes on, converted,
// to the end.
TEST(BackingPlayer, FilesThatChangeTheirLayoutPartwayPlayOn) {
  const struct {
    const char* kind;
    int secondRate;
  } cases[] = {{"mp3", 44100}, {"mp3", 22050}, {"ogg", 44100}, {"ogg", 22050}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " then mono at " + std::to_string(c.secondRate));
    TRig rig;
    const QString ext = QString::fromLatin1(c.kind);
    const QString stereo = rig.Path("stereo." + ext), mono = rig.Path("mono." + ext);
    const QString joined = rig.Path("joined." + ext);
    ASSERT_TRUE(test::WriteEncoded(stereo, c.kind, 44100, 44100, 0, 2));
    ASSERT_TRUE(test::WriteEncoded(mono, c.kind, c.secondRate, c.secondRate, 0, 1));
    ASSERT_TRUE(test::JoinFiles(joined, {stereo, mono}));
    TBackingPlayer& player = ext == "ogg" ? rig.ogg : rig.file;
    ASSERT_TRUE(rig.Open(player, joined));
    ASSERT_TRUE(player.Start());
    const std::vector<float> out = rig.Pull(48000 * 3);
    rig.graph.DeliverReports();
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join(u'\n').toStdString();
    EXPECT_EQ(rig.stops, 1);
    // The second second is the mono file, in both channels at its level.
    float peak = 0.0f;
    for (size_t i = 48000 + 4800; i < 48000 * 2 - 4800; ++i) {
      EXPECT_EQ(out[2 * i], out[2 * i + 1]) << i;
      peak = std::max(peak, std::fabs(out[2 * i]));
    }
    EXPECT_NEAR(peak, 0.5f, 0.1f);
  }
}

// A RIFF WAV of PCM with the header's rate, channels, bits and data size,
// followed by dataBytes of sound.
QByteArray Wav(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t declared, int dataBytes) {
  QByteArray b;
  const auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.append(char(v >> (8 * i))); };
  const auto u16 = [&](uint16_t v) { b.append(char(v)); b.append(char(v >> 8)); };
  const uint16_t align = uint16_t(channels * bits / 8);
  b.append("RIFF");
  u32(36 + uint32_t(dataBytes));
  b.append("WAVEfmt ");
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * align);
  u16(align);
  u16(bits);
  b.append("data");
  u32(declared);
  for (int i = 0; i < dataBytes; ++i) b.append(char(i % 2 ? 0x40 : 0xC0));
  return b;
}

// Headers no sound card's file has are refused at Open in the user's words,
// and what a header allows is handed on a little at a time.
TEST(BackingPlayer, AbsurdHeadersAreRefusedAndDecodingStaysShort) {
  TRig rig;
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(rig.Path(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return rig.Path(name);
  };
  const QString refused[] = {
      write("1hz.wav", Wav(1, 2, 16, 16000, 16000)),
      write("999hz.wav", Wav(999, 1, 8, 4000, 4000)),
      write("800khz.wav", Wav(800000, 2, 16, 16000, 16000)),
      write("3bytes.wav", Wav(44100, 2, 16, 3, 3)),
  };
  for (const QString& path : refused) {
    SCOPED_TRACE(path.toStdString());
    rig.file.SetFileName(path);
    QString error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rig.file.Open(error));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "not a WAV, MP3, WMA or Ogg Vorbis file that can be played");
  }
  // At the lowest rate a packet holds seconds of sound; each step hands on
  // a fraction of one at the output's rate, and all of it arrives.
  const QString low = write("1000hz.wav", Wav(1000, 1, 8, 20000, 20000));
  QString error;
  std::unique_ptr<IMediaFile> media = MakeMediaFile(error);
  ASSERT_TRUE(media) << error.toStdString();
  ASSERT_TRUE(media->Open(low, TBackingKind::File, 48000, error)) << error.toStdString();
  EXPECT_EQ(media->Length(), 20000);
  int64_t total = 0;
  int largest = 0;
  const IMediaFile::TSink sink = [&](const float*, int frames, int64_t) {
    total += frames;
    largest = std::max(largest, frames);
  };
  bool eof = false;
  for (int step = 0; step < 100000; ++step) {
    int64_t before = total;
    if (!media->DecodeNext(sink, eof, error)) break;
    EXPECT_LE(total - before, 16384);
  }
  EXPECT_TRUE(eof) << error.toStdString();
  EXPECT_LE(largest, 16384);  // a third of a second; one packet is 4 s
  EXPECT_NEAR(double(total), 20.0 * 48000, 100.0);
}

// A play that began on a step and is paused keeps the file where the song's
// next step falls in it, counted from the step it began on, so that what an
// underrun held back is made good; resumed on that step, it goes on from
// that frame.
TEST(BackingPlayer, APauseKeepsTheFileWhereTheSongsNextStepFalls) {
  TRig rig;
  ASSERT_TRUE(test::WriteFrameWav(rig.Path("frames.wav"), 96000));
  ASSERT_TRUE(rig.Open(rig.file, rig.Path("frames.wav")));
  TBackingPlayer& p = rig.file;
  const int64_t latency = 10'000'000;
  const int64_t dac0 = SteadyNs(std::chrono::steady_clock::now());
  const auto dacOf = [&](int64_t frame) { return dac0 + frame * 1'000'000'000 / 48000; };
  std::vector<float> out(size_t(kBuffer) * kAudioChannels);
  int64_t frame = 0;  // of the output
  const auto render = [&] {
    p.WaitBuffered();
    p.Render(out.data(), kBuffer, dacOf(frame), latency);
    frame += kBuffer;
  };
  p.WaitForStep();
  QString error;
  ASSERT_TRUE(p.Start(error));
  p.StartOnStep(dacOf(0) - latency);  // heard at once
  for (int i = 0; i < 8; ++i) {
    render();
    if (i == 3) frame += 500;  // the output ran dry: the file is 500 frames behind the song
  }
  const int64_t held = p.CurrentSample();
  EXPECT_GT(held, 0);
  // The next step is heard 1000 frames after the last frame played.
  p.PauseBeforeStep(dacOf(frame + 1000) - latency, latency);
  EXPECT_TRUE(p.Paused());
  EXPECT_EQ(p.CurrentSample(), held);
  p.WaitForStep();
  p.Resume();
  render();
  EXPECT_EQ(p.CurrentSample(), held);
  p.StartOnStep(dacOf(frame) - latency);
  render();
  size_t first = 0;
  while (first < out.size() / 2 && out[2 * first] == 0.0f) ++first;
  ASSERT_LT(first, out.size() / 2);
  EXPECT_EQ(FrameAt(out, first), held + 1500);
  EXPECT_TRUE(Consecutive(std::vector<float>(out.begin() + 2 * first, out.end()), held + 1500));
}

// A play begun on a step, rendered directly buffer by buffer on a DAC
// timeline that the test moves as an output's clock would.
struct TStepPlay {
  static constexpr int64_t kRate = 48000;
  QTemporaryDir dir;
  TBackingPlayer p{TBackingKind::File};
  int64_t latency = 10'000'000;
  const int64_t dac0 = SteadyNs(std::chrono::steady_clock::now());
  int64_t frame = 0;   // the DAC timeline, in output frames
  int64_t anchor = 0;  // the timeline frame that carries the file's frame 0
  std::vector<float> out = std::vector<float>(size_t(kBuffer) * kAudioChannels);

  explicit TStepPlay(int64_t frames = 96000) {
    // An output with a latency of its own: its DAC times follow its frames.
    p.Prepare({int(kRate), kBuffer, 0.005});
    p.SetFileName(dir.filePath("frames.wav"));
    EXPECT_TRUE(test::WriteFrameWav(p.FileName(), frames));
    p.WaitForStep();
    QString error;
    EXPECT_TRUE(p.Start(error)) << error.toStdString();
    p.StartOnStep(DacOf(0) - latency);  // heard at once
    Render();
    anchor = frame - 1 - FrameAt(out, kBuffer - 1);
  }
  int64_t DacOf(int64_t f) const { return dac0 + f * 1'000'000'000 / kRate; }
  // The file's frame due at the timeline's frame f, the song's notes moved
  // later by latencyMoved.
  int64_t Due(int64_t f, int64_t latencyMoved = 0) const {
    return f - anchor - latencyMoved * kRate / 1'000'000'000;
  }
  void Render(bool wait = true) {
    if (wait) p.WaitBuffered();
    p.Render(out.data(), kBuffer, DacOf(frame), latency);
    frame += kBuffer;
  }
  // The largest step between neighbouring samples of the left channel.
  float LargestStep(const std::vector<float>& v) const {
    float step = 0.0f;
    for (size_t i = 2; i < v.size(); i += 2) step = std::max(step, std::fabs(v[i] - v[i - 2]));
    return step;
  }
};

// An underrun (the clock's origin moved later), a move of the origin back
// and a grown synth latency each leave the file off the song's steps; it
// goes back to the frame the steps call for within a few buffers, by a
// crossfade rather than a jump. A gap inside the tolerance leaves it be.
TEST(BackingPlayer, TheFileStaysWithTheStepsWhenTheClockMoves) {
  struct {
    const char* name;
    int64_t moveFrames;  // of the DAC timeline, between two buffers
    int64_t latencyNs;   // added to the synth's latency
    bool moves;
  } const cases[] = {
      {"underrun of 500 frames", 500, 0, true},
      {"origin 300 frames earlier", -300, 0, true},
      {"latency 5 ms longer", 0, 5'000'000, true},
      {"gap of 1 ms", 48, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TStepPlay s;
    for (int i = 0; i < 7; ++i) s.Render();
    ASSERT_TRUE(Consecutive(s.out, s.Due(s.frame - kBuffer)));
    s.frame += c.moveFrames;
    s.latency += c.latencyNs;
    std::vector<float> around;
    for (int i = 0; i < 4; ++i) {
      s.Render();
      around.insert(around.end(), s.out.begin(), s.out.end());
    }
    // No click: a jump of the file's frames or a cut to silence would show
    // as a step of a hundred frames' values.
    EXPECT_LT(s.LargestStep(around), FrameValue(100));
    s.Render();
    const int64_t first = s.frame - kBuffer;
    if (c.moves) {
      EXPECT_NEAR(double(FrameAt(s.out)), double(s.Due(first, c.latencyNs)), 1.0);
    } else {
      EXPECT_EQ(FrameAt(s.out), s.Due(first) - c.moveFrames);
    }
    EXPECT_TRUE(Consecutive(s.out, FrameAt(s.out)));

    // A pause still keeps the file where the next step falls, the move
    // counted once: resumed on that step, the file goes on from its frame.
    const int64_t next = s.frame + 1000;  // the timeline frame the next step is heard at
    const int64_t expected = s.Due(next, c.moves ? c.latencyNs : 0);
    s.p.PauseBeforeStep(s.DacOf(next) - s.latency, s.latency);
    s.frame += 5000;
    s.p.WaitForStep();
    s.p.Resume();
    s.p.StartOnStep(s.DacOf(s.frame) - s.latency);
    s.Render();
    size_t at = 0;
    while (at < s.out.size() / 2 && s.out[2 * at] == 0.0f) ++at;
    ASSERT_LT(at, s.out.size() / 2);
    EXPECT_EQ(FrameAt(s.out, at), expected);
  }
}

// A decoder that falls behind leaves the output silent for a while; once it
// catches up, the file goes on where the song is, not where it stopped.
TEST(BackingPlayer, AFileWhoseDecoderRanLateCatchesUpWithTheSteps) {
  TStepPlay s(480000);
  // Buffers far faster than the decoder fills them (it polls a full ring
  // every 5 ms): the ring runs dry.
  bool dry = false;
  for (int i = 0; i < 1500 && !dry; ++i) {
    s.Render(false);
    dry = s.out[2 * (kBuffer - 1)] == 0.0f;
  }
  if (!dry) GTEST_SKIP() << "the decoder kept up with every buffer";
  for (int i = 0; i < 3; ++i) s.Render(false);  // still late: silence, the song goes on
  for (int i = 0; i < 3; ++i) s.Render();
  const int64_t first = s.frame - kBuffer;
  EXPECT_NEAR(double(FrameAt(s.out)), double(s.Due(first)), 1.0);
  EXPECT_TRUE(Consecutive(s.out, FrameAt(s.out)));
}

// DAC times that wander by up to 1.5 ms, and single buffers 4 ms off, never
// move the file: it plays frame after frame. A seek ends the play's tie to
// its step: a gap after it moves nothing either.
TEST(BackingPlayer, JitterAndSeeksNeverMoveTheFile) {
  TStepPlay s;
  std::vector<float> all;
  const int64_t firstDue = s.Due(s.frame);
  uint32_t seed = 7;
  for (int i = 0; i < 120; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int64_t jitter = int64_t(seed >> 16) % 145 - 72;  // +-72 frames, 1.5 ms
    const int64_t spike = i % 10 == 5 ? 192 : 0;           // 4 ms, one buffer
    const int64_t at = s.frame;
    s.frame += jitter + spike;
    s.Render();
    s.frame = at + kBuffer;
    all.insert(all.end(), s.out.begin(), s.out.end());
  }
  EXPECT_TRUE(Consecutive(all, firstDue));

  s.p.SetCurrentSample(20000);
  s.Render();
  ASSERT_EQ(FrameAt(s.out), 20000);
  s.frame += 2000;
  for (int i = 0; i < 4; ++i) s.Render();
  EXPECT_EQ(FrameAt(s.out), 20000 + 4 * kBuffer);
  EXPECT_TRUE(Consecutive(s.out, 20000 + 4 * kBuffer));
}

TEST(PlayGraph, MeterPeaksFallWithAHalfLifeOf100ms) {
  TRig rig;
  std::vector<std::array<double, 4>> reports;
  rig.graph.OnPlayMeterValueChange = [&](int ch, double v, double lo, double hi) {
    reports.push_back({double(ch), v, lo, hi});
  };
  const QString path = rig.Path("frames.wav");
  ASSERT_TRUE(test::WriteFrameWav(path, 60000));
  ASSERT_TRUE(rig.Open(rig.file, path));
  rig.file.SetCurrentSample(59000);
  ASSERT_TRUE(rig.file.Start());
  rig.Pull(1000);  // up to the last frame, then silence
  rig.graph.DeliverReports();
  ASSERT_EQ(reports.size(), 2u);
  const double top = FrameValue(59999) * TPlayGraph::kMeterFullScale;
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(reports[size_t(ch)][0], ch);
    EXPECT_NEAR(reports[size_t(ch)][1], top, 1e-3);
    EXPECT_EQ(reports[size_t(ch)][2], 0.0);
    EXPECT_EQ(reports[size_t(ch)][3], TPlayGraph::kMeterFullScale);
  }
  rig.Pull(4800);  // 100 ms of silence
  rig.graph.DeliverReports();
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_NEAR(reports[2][1] / top, 0.5, 0.01);
  rig.Pull(48000 * 3);
  rig.graph.DeliverReports();
  EXPECT_EQ(reports.back()[1], 0.0);  // settles at 0
  const size_t settled = reports.size();
  rig.Pull(4800);
  rig.graph.DeliverReports();
  EXPECT_EQ(reports.size(), settled);  // and reports nothing while still
  // The meter shows the backing file only: the synth joins after its tap.
}

TEST(PlayGraph, ReopeningTheOutputDisablesBothPlayersEvenOnTheSameDevice) {
  TRig rig;
  ASSERT_TRUE(test::WriteFrameWav(rig.Path("f.wav"), 60000));
  ASSERT_TRUE(test::WriteEncoded(rig.Path("t.ogg"), "ogg", 88200, 44100));
  ASSERT_TRUE(rig.Open(rig.file, rig.Path("f.wav")));
  ASSERT_TRUE(rig.Open(rig.ogg, rig.Path("t.ogg")));
  rig.file.SetEnabled(true);
  ASSERT_TRUE(rig.file.Start());
  ASSERT_TRUE(rig.ogg.Start());
  rig.Pull(512);
  EXPECT_EQ(rig.graph.PlaybackDeviceNames(), QStringList{kDevice});
  QString error;
  ASSERT_TRUE(rig.graph.OpenOutput(kDevice, error)) << error.toStdString();
  EXPECT_TRUE(rig.graph.OutputOpen());
  EXPECT_EQ(rig.graph.OutputDeviceName(), kDevice);
  EXPECT_FALSE(rig.file.Enabled());
  EXPECT_FALSE(rig.file.Playing());
  EXPECT_FALSE(rig.ogg.Playing());
  EXPECT_EQ(rig.stops, 1);  // the Ogg player's, at once
  EXPECT_TRUE(Silent(rig.Pull(512)));
  EXPECT_FALSE(rig.graph.OpenOutput(QStringLiteral("Gone"), error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(rig.graph.OutputOpen());
}

TEST(PlayGraph, FlushDropsTheMetersHold) {
  TRig rig;
  std::vector<double> left;
  rig.graph.OnPlayMeterValueChange = [&](int ch, double v, double, double) {
    if (ch == 0) left.push_back(v);
  };
  ASSERT_TRUE(test::WriteFrameWav(rig.Path("f.wav"), 60000));
  ASSERT_TRUE(rig.Open(rig.file, rig.Path("f.wav")));
  rig.file.SetCurrentSample(50000);
  ASSERT_TRUE(rig.file.Start());
  rig.Pull(256);
  rig.graph.DeliverReports();
  rig.file.Pause();
  rig.graph.Flush();
  rig.Pull(256);
  rig.graph.DeliverReports();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_NEAR(left[0], 100.0 * FrameValue(50255), 1e-3);
  EXPECT_EQ(left[1], 0.0);  // without the flush about 37 after 5 ms of decay
}

TEST(PlayGraph, TheEqualiserIsFlatUntilABandIsSet) {
  TGraphicEq eq;
  eq.SetSampleRate(48000);
  std::vector<float> tone(2 * 4800);
  for (size_t i = 0; i < tone.size() / 2; ++i) tone[2 * i] = tone[2 * i + 1] = 0.25f * float(std::sin(2 * M_PI * 1000.0 * double(i) / 48000));
  std::vector<float> flat = tone;
  eq.Process(flat.data(), 4800);
  EXPECT_EQ(flat, tone);
  eq.SetBandGain(5, 6.0);  // 1 kHz
  std::vector<float> boosted = tone;
  eq.Process(boosted.data(), 4800);
  float peak = 0;
  for (size_t i = 4800; i < boosted.size(); ++i) peak = std::max(peak, std::fabs(boosted[i]));
  EXPECT_NEAR(peak / 0.25f, std::pow(10.0, 6.0 / 20), 0.05);
}

// The decoder thread, the real-time callback and the UI thread together.
// Behind a closed switch the output is silent, yet the file plays on.
TEST(BackingPlayerThread, APlayingFileWakesTheOutputAndKeepsItAwakeUntilPaused) {
  QTemporaryDir dir;
  TNullAudioBackend backend({kDevice}, {});
  backend.SetRealTime(true);
  TAudioEngine engine(backend, {48000, kBuffer});
  engine.SetRest(std::chrono::milliseconds(50));
  TPlayGraph graph(engine);
  TBackingPlayer& p = graph.FilePlayer();
  const QString path = dir.filePath("frames.wav");
  ASSERT_TRUE(test::WriteFrameWav(path, 100000));
  p.SetFileName(path);
  QString error;
  ASSERT_TRUE(engine.Open(kDevice, error));
  ASSERT_TRUE(p.Open(error));
  ASSERT_TRUE(test::BecomesResting(engine, true));
  ASSERT_TRUE(p.Start(error));
  EXPECT_TRUE(test::BecomesResting(engine, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_FALSE(engine.Resting());
  graph.DeliverReports();
  EXPECT_GT(p.CurrentSample(), 48000 / 10);
  p.Pause();
  EXPECT_TRUE(test::BecomesResting(engine, true));
  p.Close();
  engine.Close();
}

TEST(BackingPlayerThread, PlaysSeeksAndPausesAgainstARunningOutput) {
  QTemporaryDir dir;
  TNullAudioBackend backend({kDevice}, {});
  backend.SetRealTime(true);
  backend.SetRecordFrames(48000 * 4);
  TAudioEngine engine(backend, {48000, kBuffer});
  TPlayGraph graph(engine);
  graph.SetSwitch(TPlayGraph::kFileInput, true);
  int stops = 0;
  graph.FilePlayer().OnStop = [&] { ++stops; };
  const QString path = dir.filePath("frames.wav");
  ASSERT_TRUE(test::WriteFrameWav(path, 100000));
  TBackingPlayer& p = graph.FilePlayer();
  p.SetFileName(path);
  QString error;
  ASSERT_TRUE(engine.Open(kDevice, error));
  ASSERT_TRUE(p.Open(error));
  ASSERT_TRUE(p.Start(error));
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  p.SetCurrentSample(90000);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  p.Pause();
  graph.DeliverReports();
  const int64_t held = p.CurrentSample();
  EXPECT_GE(held, 90000);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(p.CurrentSample(), held);
  p.Resume();
  // Through the end of the file while the UI thread keeps asking.
  for (int i = 0; i < 400 && stops == 0; ++i) {
    graph.DeliverReports();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(stops, 1);
  p.SetCurrentSample(0);
  ASSERT_TRUE(p.Start(error));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  p.Close();
  engine.Close();
  // What was heard holds the seek's frame and the file's last frame.
  const std::vector<float> heard = backend.TakeRecorded();
  bool seek = false, last = false;
  for (size_t i = 0; i < heard.size(); i += 2) {
    seek = seek || heard[i] == FrameValue(90000);
    last = last || heard[i] == FrameValue(99999);
  }
  EXPECT_TRUE(seek);
  EXPECT_TRUE(last);
}

}  // namespace
}  // namespace cantiva
