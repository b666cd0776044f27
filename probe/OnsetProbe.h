#pragma once
// Claves from a steady sender thread into the real-time null backend, and
// the onsets found in what it played. Shared by the timing test and the
// synth-onsets benchmark.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/AudioEngine.h"
#include "platform/AudioBackend.h"
#include "audio/SynthOut.h"

namespace cantiva::probe {

// First frames above threshold x the loudest sample, at least holdOff apart.
inline std::vector<int64_t> DetectOnsets(const std::vector<float>& stereo, int sampleRate,
                                         double thresholdShare = 0.25, double holdOff = 0.06) {
  float loudest = 0.0f;
  for (float v : stereo) loudest = std::max(loudest, std::fabs(v));
  std::vector<int64_t> onsets;
  if (loudest <= 0.0f) return onsets;
  const float threshold = float(thresholdShare) * loudest;
  const int64_t hold = int64_t(holdOff * sampleRate);
  int64_t last = -hold;
  for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
    const int64_t frame = int64_t(i / 2);
    if (frame - last < hold) continue;
    if (std::max(std::fabs(stereo[i]), std::fabs(stereo[i + 1])) > threshold) {
      onsets.push_back(frame);
      last = frame;
    }
  }
  return onsets;
}

struct TDeviation {
  size_t intervals = 0;
  double p99Ms = 0.0, maxMs = 0.0;
};

// How far the intervals between onsets stray from their median.
inline TDeviation IntervalDeviation(const std::vector<int64_t>& onsets, int sampleRate) {
  TDeviation d;
  if (onsets.size() < 3) return d;
  std::vector<double> iv;
  for (size_t i = 1; i < onsets.size(); ++i) iv.push_back(double(onsets[i] - onsets[i - 1]));
  std::vector<double> sorted = iv;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  std::vector<double> dev;
  for (double v : iv) dev.push_back(std::fabs(v - median) * 1000.0 / sampleRate);
  std::sort(dev.begin(), dev.end());
  d.intervals = dev.size();
  d.p99Ms = dev[size_t(std::ceil(0.99 * double(dev.size()))) - 1];
  d.maxMs = dev.back();
  return d;
}

inline void SleepUntil(std::chrono::steady_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  const timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

struct TSend {
  std::chrono::steady_clock::time_point before, after;  // around the sending call
};

// How far the intervals between onsets stray from those between the
// sending times: what the synth adds, whatever the sender's own jitter.
// Intervals next to a send that took over 0.25 ms (the sender was preempted
// inside it, so its stamp is unknown) are left out.
inline TDeviation DeviationFromSent(const std::vector<int64_t>& onsets, const std::vector<TSend>& sent,
                                    int sampleRate) {
  TDeviation d;
  if (onsets.size() != sent.size() || onsets.size() < 2) return d;
  const auto sure = [&](size_t i) { return sent[i].after - sent[i].before < std::chrono::microseconds(250); };
  std::vector<double> dev;
  for (size_t i = 1; i < onsets.size(); ++i) {
    if (!sure(i) || !sure(i - 1)) continue;
    const double played = double(onsets[i] - onsets[i - 1]) * 1000.0 / sampleRate;
    const double asSent =
        std::chrono::duration<double, std::milli>(sent[i].before - sent[i - 1].before).count();
    dev.push_back(std::fabs(played - asSent));
  }
  if (dev.empty()) return d;
  std::sort(dev.begin(), dev.end());
  d.intervals = dev.size();
  d.p99Ms = dev[size_t(std::ceil(0.99 * double(dev.size()))) - 1];
  d.maxMs = dev.back();
  return d;
}

struct TClavesRun {
  int sent = 0;
  int sendErrors = 0;
  std::vector<TSend> sentAt;
  std::vector<int64_t> onsets;
  TDeviation deviation;  // from the median interval
  TDeviation fromSent;   // from the intervals as sent
};

// Claves (GM key 75 on channel 10) every period for the given time.
inline TClavesRun RunClaves(const QString& soundFont, TSynthOut::TTiming timing, int framesPerBuffer,
                            double seconds, double period = 0.125) {
  constexpr int kRate = 48000;
  TClavesRun run;
  run.sentAt.reserve(size_t(seconds / period) + 2);
  TNullAudioBackend backend({QStringLiteral("Null Output")}, {});
  backend.SetRealTime(true);
  backend.SetRecordFrames(size_t((seconds + 1.0) * kRate));
  TAudioEngine engine(backend, {kRate, framesPerBuffer});
  TSynthMidiOutBackend device(engine, soundFont);
  std::unique_ptr<IMidiOutPort> port;
  if (!device.WaitLoaded() || device.Open(0, port) != 0) return run;
  device.Synth()->SetTiming(timing);
  QString error;
  if (!engine.Open(QStringLiteral("Null Output"), error)) return run;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::thread sender([&] {
    const auto start = std::chrono::steady_clock::now();
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(period));
    for (int k = 0; k * period < seconds; ++k) {
      SleepUntil(start + step * k);
      TSend send;
      send.before = std::chrono::steady_clock::now();
      if (port->ShortMsg(0x7E4B99) != 0) ++run.sendErrors;
      send.after = std::chrono::steady_clock::now();
      run.sentAt.push_back(send);
      ++run.sent;
    }
  });
  sender.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  engine.Close();
  run.onsets = DetectOnsets(backend.TakeRecorded(), kRate);
  run.deviation = IntervalDeviation(run.onsets, kRate);
  run.fromSent = DeviationFromSent(run.onsets, run.sentAt, kRate);
  return run;
}

}  // namespace cantiva::probe
