#pragma once
#include <QStringList>
#include <QTimer>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "audio/AudioSource.h"
#include "audio/BackingPlayer.h"

namespace cantiva {

class TAudioEngine;

// The backing file's road to the output: the two players, each behind its
// switch, summed by the two-input mixer with its coefficients, then the
// ten-band equaliser and the play meter; the engine adds the built-in synth
// after the meter, so the play meters show the backing file only.
// Everything public belongs to the UI thread.
class TPlayGraph final : private IAudioSource {
public:
  // Mixer inputs.
  static constexpr int kFileInput = 0;  // the file player, through its switch
  static constexpr int kOggInput = 1;   // the Ogg player, through its switch
  // Full scale of the play meter's reports (value and maximum).
  static constexpr double kMeterFullScale = 100.0;

  // Joins the engine's output before the play meter's tap.
  explicit TPlayGraph(TAudioEngine& engine);
  ~TPlayGraph() override;
  TPlayGraph(const TPlayGraph&) = delete;
  TPlayGraph& operator=(const TPlayGraph&) = delete;

  TBackingPlayer& FilePlayer() { return fFile; }
  TBackingPlayer& OggPlayer() { return fOgg; }
  TBackingPlayer& Player(TBackingKind kind) { return kind == TBackingKind::Ogg ? fOgg : fFile; }

  // The switch of a mixer input: off passes no sound (the player still
  // plays and reports). Both start off.
  void SetSwitch(int input, bool on);
  bool Switch(int input) const;
  // The gain of a mixer input (AVol, 0 for mute), start 1.
  void SetCoefficient(int input, double coefficient);
  double Coefficient(int input) const;

  // Drops what is buffered after the players (the equaliser's memory, the
  // meter's hold), so a change is heard at once; the output plays on.
  void Flush();

  // (channel, value, min, max) on the UI thread when a peak changes:
  // channel 0 left, 1 right; value and max in 0..kMeterFullScale, min 0.
  // The peaks fall with a half-life of 100 ms.
  std::function<void(int channel, double value, double min, double max)> OnPlayMeterValueChange;

  // The playback devices by name, listed afresh.
  QStringList PlaybackDeviceNames() const;
  // Disables both players, closes the output and opens it on the named
  // device, even when it is the device already open. False with the
  // system's text in error (the output stays closed).
  bool OpenOutput(const QString& device, QString& error);
  void CloseOutput();
  bool OutputOpen() const;
  QString OutputDeviceName() const;

  // Raises the players' and the meter's reports due now. A timer on the UI
  // thread calls it every 40 ms; tests call it directly.
  void DeliverReports();
  // Whether the report timer runs (it rests while nothing plays or falls).
  bool Reporting() const;

private:
  void Prepare(const TAudioStreamInfo& info) override;
  void Render(float* out, int frames, const TAudioBufferTime& time) override;
  bool Busy() const override;

  class TDsp;
  TAudioEngine& fEngine;
  TBackingPlayer fFile{TBackingKind::File};
  TBackingPlayer fOgg{TBackingKind::Ogg};
  std::array<std::atomic<bool>, 2> fSwitch{};
  std::array<std::atomic<float>, 2> fCoefficient{};
  std::unique_ptr<TDsp> fDsp;
  QTimer fReportTimer;
};

}  // namespace cantiva
