#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "audio/PeakMeter.h"
#include "audio/RecordWriter.h"
#include "platform/AudioBackend.h"

namespace cantiva {

// The recording road: the capture stream on the chosen capture device, the
// record mixer with its gain, the record meter and the two file writers (WAV
// and Ogg Vorbis, the latter behind its encoder switch). An enabled writer
// that holds a file name records the stream into that file from the input's
// start. Everything public belongs to the UI thread; the capture stream's
// callback only scales, meters and queues.
class TRecordChain final : private IAudioCapture {
public:
  // Full scale of the record meter's reports (value and maximum).
  static constexpr double kMeterFullScale = 100.0;

  explicit TRecordChain(IAudioBackend& backend);
  ~TRecordChain() override;  // finishes an open file
  TRecordChain(const TRecordChain&) = delete;
  TRecordChain& operator=(const TRecordChain&) = delete;

  QStringList CaptureDeviceNames() const { return fBackend.CaptureDeviceNames(); }

  // The input: its device, and the audio format shared with the mixer.
  void SetDeviceName(const QString& name) { fDevice = name; }
  QString DeviceName() const { return fDevice; }
  void SetSampleRate(int hz) { fRate = hz; }
  int SampleRate() const { return fRate; }
  void SetBits(int bits) { fBits = bits; }
  int Bits() const { return fBits; }

  // Starts the input: the enabled writer that holds a name creates its file,
  // then capture begins. False with the reason when the device or the file
  // refuses; nothing runs then and no file is left behind.
  bool StartInput(QString& error);
  // Ends the capture; returns once no callback runs.
  void DisableInput();
  bool InputRunning() const { return fStream != nullptr; }
  // The capture device failed while the input ran: nothing more arrives.
  bool InputFailed() const { return fStream && fStream->Failed(); }
  // The file could not be written (disk full...): the recording has ended
  // there, and the reason is the system's. Kept until the next start.
  bool WriteFailed() const { return fWriter.Failed(); }
  QString WriteFailure() const { return fWriter.FailureReason(); }
  // For tests: the disk the record file is written to.
  void SetWriteFunctionForTest(TRecordWriter::TWriteFunction write) {
    fWriter.SetWriteFunctionForTest(write);
  }
  // Ends the mixer's processing: the meter falls to silence.
  void StopMixer();

  // The record mixer's input gain, 0..1; also while recording.
  void SetGain(double gain);
  double Gain() const { return fGain.load(std::memory_order_relaxed); }

  void SetCompressorEnabled(bool on) { fCompressor = on; }
  bool CompressorEnabled() const { return fCompressor; }

  // The writers. Disabling one that writes ends the capture and completes
  // its file first.
  QString LoggerFileName(TRecordFormat f) const { return fLogger[Index(f)].name; }
  void SetLoggerFileName(TRecordFormat f, const QString& name) { fLogger[Index(f)].name = name; }
  bool LoggerEnabled(TRecordFormat f) const { return fLogger[Index(f)].enabled; }
  void SetLoggerEnabled(TRecordFormat f, bool on);
  // Completes the file the writer is writing, so that it is a valid WAV or Ogg
  // file; the capture ends first. False with the reason when the end of the
  // file could not be written.
  bool CloseLogger(TRecordFormat f, QString& error);
  // The file being written; empty when none.
  QString WritingFile() const { return fWriter.FileName(); }
  uint64_t FramesWritten() const { return fWriter.FramesWritten(); }
  // What the last (or open) file holds, in seconds of input.
  double SecondsWritten() const {
    return fWritingRate > 0 ? double(FramesWritten()) / fWritingRate : 0.0;
  }
  // Input of the recording since its start that is not in the file: lost by
  // the device (an overflow) or by the writer falling behind. Kept after the
  // finish until the next start.
  uint64_t FramesLost() const;
  double SecondsLost() const;
  // How much input the writer's queue holds; a device that delivers larger
  // blocks gets a queue of several of them.
  static constexpr double kMinRingSeconds = 10.0;
  static double RingSecondsFor(const TAudioStreamInfo& capture);

  // (channel, value, min, max) on the UI thread when a peak changes;
  // value and max in 0..kMeterFullScale, min 0. Half-life 100 ms.
  std::function<void(int channel, double value, double min, double max)> OnMeterValueChange;
  // Raises the meter's reports due now; a UI timer calls it, tests directly.
  void DeliverReports();
  // The last reports were silence in both channels.
  bool MeterSilent() const { return fShown[0] <= 0.0 && fShown[1] <= 0.0; }

private:
  struct TLogger {
    QString name;
    bool enabled = false;
  };
  static int Index(TRecordFormat f) { return f == TRecordFormat::OggVorbis ? 1 : 0; }
  void CaptureAudio(const float* in, int frames, int channels) override;
  void CaptureLost(int64_t frames) override;
  void FinishFile(QString& error);

  IAudioBackend& fBackend;
  QString fDevice;
  int fRate = 44100;
  int fBits = 16;
  bool fCompressor = false;
  std::array<TLogger, 2> fLogger;
  TRecordFormat fWriting = TRecordFormat::Wave;  // format of the open file
  TRecordWriter fWriter;
  std::unique_ptr<IAudioStream> fStream;

  // Audio thread, between StartInput and DisableInput.
  std::atomic<bool> fToWriter{false};
  std::atomic<uint64_t> fInputLost{0};  // frames the device lost while writing
  int fWritingRate = 0;                 // UI thread: the rate of the last file
  std::atomic<double> fGain{1.0};
  TPeakMeter fMeter;
  std::vector<float> fStereo;  // a mono input doubled, allocated before the start
  std::array<std::atomic<float>, 2> fPeak{};  // published for the reports
  std::array<double, 2> fShown{-1.0, -1.0};  // UI thread: the last values reported
};

}  // namespace cantiva
