/*
 * Runs the recording chain. StartInput opens the capture stream and sizes the writer's queue. It
 * then opens the file of the enabled writer and only then starts capture. The capture callback
 * meters each block and, while fToWriter is set, queues it to the writer. fToWriter is stored with
 * release before Start and loaded with acquire in the callbacks, so they see the opened writer.
 * FinishFile stops the input before finishing the writer, and the UI thread reads the published
 * peaks in DeliverReports.
 */
#include "audio/RecordChain.h"

#include <QFile>

#include <algorithm>

namespace cantiva {

namespace {
// Non-stereo input is converted through fStereo in pieces of at most this many frames, so a larger
// device block needs no allocation on the audio thread.
constexpr int kChunkFrames = 4096;
}

TRecordChain::TRecordChain(IAudioBackend& backend) : fBackend(backend) {
  fStereo.assign(size_t(kChunkFrames) * kAudioChannels, 0.0f);
}

TRecordChain::~TRecordChain() {
  DisableInput();
  QString ignored;
  FinishFile(ignored);
}

bool TRecordChain::StartInput(QString& error) {
  // An input already running is kept as it is: no new stream, no new file.
  if (fStream) return true;
  TCaptureFormat format;
  format.sampleRate = fRate;
  auto stream = fBackend.OpenCapture(fDevice, format, *this, error);
  if (!stream) return false;

  fWriter.SetRingSeconds(RingSecondsFor(stream->Info()));
  fInputLost.store(0);
  fWritingRate = fRate;
  // The Ogg writer records only through its encoder.
  const TLogger& wave = fLogger[Index(TRecordFormat::Wave)];
  const TLogger& ogg = fLogger[Index(TRecordFormat::OggVorbis)];
  // When both writers are enabled with names, the WAV writer wins.
  bool opened = false;
  if (wave.enabled && !wave.name.isEmpty()) {
    fWriting = TRecordFormat::Wave;
    if (!fWriter.Open(wave.name, {TRecordFormat::Wave, fRate, fBits, kAudioChannels}, error))
      return false;
    opened = true;
  } else if (ogg.enabled && fCompressor && !ogg.name.isEmpty()) {
    fWriting = TRecordFormat::OggVorbis;
    if (!fWriter.Open(ogg.name, {TRecordFormat::OggVorbis, fRate, fBits, kAudioChannels}, error))
      return false;
    opened = true;
  }
  fWriter.SetGain(float(Gain()));
  fMeter.SetSampleRate(fRate);
  fMeter.Reset();
  fToWriter.store(opened, std::memory_order_release);
  // If the stream will not start, the file just created is finished and deleted and fStream stays
  // null, so nothing is left behind.
  if (!stream->Start(error)) {
    fToWriter = false;
    if (opened) {
      const QString name = fWriter.FileName();
      QString ignored;
      fWriter.Finish(ignored);
      QFile::remove(name);
    }
    return false;
  }
  fStream = std::move(stream);
  return true;
}

void TRecordChain::DisableInput() {
  if (!fStream) return;
  fStream->Stop();
  fStream.reset();
  fToWriter = false;
}

void TRecordChain::StopMixer() {
  for (auto& p : fPeak) p.store(0.0f, std::memory_order_relaxed);
}

void TRecordChain::SetGain(double gain) {
  gain = std::clamp(gain, 0.0, 1.0);
  fGain.store(gain, std::memory_order_relaxed);
  fWriter.SetGain(float(gain));
}

void TRecordChain::SetLoggerEnabled(TRecordFormat f, bool on) {
  fLogger[Index(f)].enabled = on;
  if (!on && fWriter.IsOpen() && fWriting == f) {
    QString ignored;
    FinishFile(ignored);
  }
}

bool TRecordChain::CloseLogger(TRecordFormat f, QString& error) {
  error.clear();
  if (!fWriter.IsOpen() || fWriting != f) return true;
  FinishFile(error);
  return error.isEmpty();
}

void TRecordChain::FinishFile(QString& error) {
  // The writer may only be finished while no callback feeds it.
  DisableInput();
  fWriter.Finish(error);
}

double TRecordChain::RingSecondsFor(const TAudioStreamInfo& capture) {
  const double block = capture.inputLatency +
                       (capture.sampleRate > 0 ? double(capture.framesPerBuffer) / capture.sampleRate : 0.0);
  // Example: latency 0.01 s plus 1024 frames at 48000 Hz gives a block of about 0.031 s; four
  // blocks are 0.125 s, so the 10 s minimum applies.
  return std::max(kMinRingSeconds, 4.0 * block);
}

uint64_t TRecordChain::FramesLost() const {
  return fWriter.FramesDropped() + fInputLost.load(std::memory_order_relaxed);
}

double TRecordChain::SecondsLost() const {
  return fWritingRate > 0 ? double(FramesLost()) / fWritingRate : 0.0;
}

void TRecordChain::CaptureLost(int64_t frames) {
  // Device losses count only while a file is written; zero or negative counts are ignored.
  if (frames > 0 && fToWriter.load(std::memory_order_acquire))
    fInputLost.fetch_add(uint64_t(frames), std::memory_order_relaxed);
}

void TRecordChain::DeliverReports() {
  const double gain = Gain();
  for (int ch = 0; ch < 2; ++ch) {
    // The meter sees the input before the gain, so the gain is applied here and the result is
    // capped at full scale: a peak of 0.9 at gain 0.8 reports 72.
    const double peak = std::min(1.0, double(fPeak[size_t(ch)].load()) * gain);
    const double value = peak * kMeterFullScale;
    // fShown starts at -1, so the first call always reports both channels.
    if (value == fShown[size_t(ch)]) continue;
    fShown[size_t(ch)] = value;
    if (OnMeterValueChange) OnMeterValueChange(ch, value, 0.0, kMeterFullScale);
  }
}

void TRecordChain::CaptureAudio(const float* in, int frames, int channels) {
  const bool toWriter = fToWriter.load(std::memory_order_acquire);
  if (channels == kAudioChannels) {
    // A block goes to the writer's queue whole, however large the device's.
    fMeter.Process(in, frames);
    if (toWriter) fWriter.Write(in, frames);
    frames = 0;
  }
  while (frames > 0) {
    const int n = std::min(frames, kChunkFrames);
    // Mono input goes to both channels; any other count keeps its first two.
    for (int i = 0; i < n; ++i) {
      const float* frame = in + size_t(i) * channels;
      fStereo[2 * size_t(i)] = frame[0];
      fStereo[2 * size_t(i) + 1] = channels > 1 ? frame[1] : frame[0];
    }
    const float* stereo = fStereo.data();
    fMeter.Process(stereo, n);
    if (toWriter) fWriter.Write(stereo, n);
    in += size_t(n) * channels;
    frames -= n;
  }
  fPeak[0].store(fMeter.Peak(0), std::memory_order_relaxed);
  fPeak[1].store(fMeter.Peak(1), std::memory_order_relaxed);
}

}  // namespace cantiva
