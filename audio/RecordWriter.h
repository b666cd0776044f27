#pragma once
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "audio/SampleRing.h"

namespace cantiva {

enum class TRecordFormat { Wave, OggVorbis };

// What a recording is made of. WAV: 11025, 44100, 48000 or 96000 Hz with 8
// (unsigned), 16, 24 or 32-bit PCM. Ogg Vorbis: from 44100 Hz 16-bit input.
struct TRecordSettings {
  TRecordFormat Format = TRecordFormat::Wave;
  int SampleRate = 48000;
  int Bits = 24;
  int Channels = 2;  // interleaved in Write
};

// Empty when the settings can be recorded, else the reason.
QString CheckRecordSettings(const TRecordSettings& s);

// Writes the record stream to a WAV or Ogg Vorbis file. The audio callback
// hands its frames to Write, which applies the record gain, saturates at full
// scale and queues them without waiting or allocating; a writer thread of its
// own puts them on disk. A WAV file's header is brought up to date while it
// is written, so a file cut off by a crash still reads back.
//
// Open, Finish and the destructor belong to one controlling thread and are
// called while no Write runs (the capture stream stopped or not yet started).
class TRecordWriter {
public:
  // ringSeconds: how long the writer thread may fall behind before frames
  // are dropped; headerInterval: how often a WAV header is rewritten.
  explicit TRecordWriter(double ringSeconds = 2.0,
                         std::chrono::milliseconds headerInterval = std::chrono::milliseconds(500));
  ~TRecordWriter();  // finishes an open file
  TRecordWriter(const TRecordWriter&) = delete;
  TRecordWriter& operator=(const TRecordWriter&) = delete;

  // Creates or replaces the file and starts the writer thread; false with the
  // reason in error when the settings are refused or the file cannot be made
  // (nothing is open then). An open file is finished first.
  bool Open(const QString& path, const TRecordSettings& settings, QString& error);

  // Writes the frames queued so far, completes and closes the file. False with
  // the reason when something could not be written (disk full...); the file
  // then holds what was written before. Does nothing when no file is open.
  bool Finish(QString& error);

  // The file being written; empty when none is open.
  QString FileName() const { return fPath; }
  bool IsOpen() const { return fFile != nullptr; }
  TRecordSettings Settings() const { return fSettings; }

  // Any thread: multiplies every sample that Write takes from now on.
  void SetGain(float gain) { fGain.store(gain, std::memory_order_relaxed); }
  float Gain() const { return fGain.load(std::memory_order_relaxed); }

  // The producer (audio callback): frames x Channels interleaved samples.
  // Frames that find no room in the queue are dropped and counted. Returns
  // the number of frames queued.
  int Write(const float* samples, int frames);

  // The queue's length for files opened from now on.
  void SetRingSeconds(double seconds) { fRingSeconds = seconds; }
  double RingSeconds() const { return fRingSeconds; }
  // Frames the queue of the open (or last) file holds.
  size_t RingFrames() const { return fRing ? fRing->Capacity() / size_t(fSettings.Channels) : 0; }

  // Any thread: a write to the file failed (disk full...). The writer then
  // takes nothing more; the file keeps what was whole on disk, and Finish
  // still completes it. Reason: the system's, readable once Failed is true.
  bool Failed() const { return fFailed.load(std::memory_order_acquire); }
  QString FailureReason() const { return Failed() ? fFailure : QString(); }

  // For tests: replaces the pwrite(2) that puts the file on disk (null: the
  // system's), for files opened from now on.
  using TWriteFunction = ssize_t (*)(int fd, const void* data, size_t size, off_t offset);
  void SetWriteFunctionForTest(TWriteFunction write) { fWriteFunction = write; }

  // Frames in the file: for Ogg Vorbis, those the encoder has taken, and
  // after a failure those in the pages kept on disk.
  uint64_t FramesWritten() const { return fFramesWritten.load(std::memory_order_acquire); }
  uint64_t FramesDropped() const { return fFramesDropped.load(std::memory_order_relaxed); }

private:
  struct TSndFile;
  void Run();
  void Drain();
  void WriteSpan(const float* samples, size_t frames);
  void UpdateHeader();

  double fRingSeconds;
  const std::chrono::milliseconds fHeaderInterval;
  TRecordSettings fSettings;
  QString fPath;
  std::unique_ptr<TSndFile> fFile;
  std::unique_ptr<TSampleRing> fRing;
  std::thread fThread;
  std::mutex fWakeLock;
  std::condition_variable fWake;
  bool fStop = false;  // under fWakeLock

  // Writer thread only, between Open and Finish.
  std::vector<short> fShorts;
  uint64_t fFramesAtHeader = 0;
  std::chrono::steady_clock::time_point fHeaderTime;
  QString fError;
  QString fFailure;  // set once, before fFailed
  TWriteFunction fWriteFunction = nullptr;

  std::atomic<bool> fAccepting{false};
  std::atomic<bool> fFailed{false};
  std::atomic<float> fGain{1.0f};
  std::atomic<uint64_t> fFramesWritten{0};
  std::atomic<uint64_t> fFramesDropped{0};
};

}  // namespace cantiva
