#pragma once
#include <array>

namespace cantiva {

// Ten-band graphic equaliser on interleaved stereo: one peaking filter per
// octave band from 31.25 Hz to 16 kHz. A band at 0 dB is left out, so with
// no gain set the sound passes unchanged. Audio thread only, except
// SetBandGain and SetSampleRate while it does not process.
class TGraphicEq {
public:
  static constexpr int kBands = 10;
  static constexpr std::array<double, kBands> kFrequencies{31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

  void SetSampleRate(int rate);
  void SetBandGain(int band, double decibels);
  void Reset();
  void Process(float* samples, int frames);

private:
  struct TBand {
    double gainDb = 0.0;
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    std::array<double, 2> z1{}, z2{};
  };
  void Design(TBand& band, double frequency) const;

  int fRate = 48000;
  std::array<TBand, kBands> fBands{};
};

}  // namespace cantiva
