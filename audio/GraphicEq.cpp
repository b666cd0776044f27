/*
 * Designs and runs the equaliser's peaking biquads. SetSampleRate and SetBandGain recompute
 * coefficients, and Process filters interleaved stereo in place band after band, keeping each
 * band's two state values per channel between calls.
 */
#include "audio/GraphicEq.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cantiva {

void TGraphicEq::SetSampleRate(int rate) {
  // A rate of zero or below falls back to 48000, so Design never divides by zero.
  fRate = rate > 0 ? rate : 48000;
  for (int i = 0; i < kBands; ++i) Design(fBands[i], kFrequencies[i]);
  Reset();
}

void TGraphicEq::SetBandGain(int band, double decibels) {
  if (band < 0 || band >= kBands) return;
  fBands[band].gainDb = decibels;
  Design(fBands[band], kFrequencies[band]);
}

void TGraphicEq::Reset() {
  for (TBand& b : fBands) b.z1 = b.z2 = {};
}

// A peaking filter one octave wide (the biquad of the audio EQ cookbook).
void TGraphicEq::Design(TBand& band, double frequency) const {
  // Amplitude square root of the gain: +6 dB gives about 1.41.
  const double a = std::pow(10.0, band.gainDb / 40.0);
  // Centres are capped at 0.45 of the rate: at 32000 Hz the 16 kHz band is designed at 14400 Hz.
  const double w = 2.0 * std::numbers::pi * std::min(frequency, 0.45 * fRate) / fRate;
  // The bandwidth term with one octave put in.
  const double alpha = std::sin(w) * std::sinh(std::log(2.0) / 2.0 * w / std::sin(w));
  const double a0 = 1.0 + alpha / a;
  band.b0 = (1.0 + alpha * a) / a0;
  band.b1 = -2.0 * std::cos(w) / a0;
  band.b2 = (1.0 - alpha * a) / a0;
  // For a peaking filter the feedback term a1 equals b1.
  band.a1 = band.b1;
  band.a2 = (1.0 - alpha / a) / a0;
}

void TGraphicEq::Process(float* samples, int frames) {
  for (TBand& b : fBands) {
    if (b.gainDb == 0.0) continue;
    for (int ch = 0; ch < 2; ++ch) {
      double z1 = b.z1[ch], z2 = b.z2[ch];
      for (int i = 0; i < frames; ++i) {
        const double x = samples[2 * i + ch];
        // Transposed direct form II: z1 and z2 carry the filter's memory to the next sample.
        const double y = b.b0 * x + z1;
        z1 = b.b1 * x - b.a1 * y + z2;
        z2 = b.b2 * x - b.a2 * y;
        samples[2 * i + ch] = float(y);
      }
      b.z1[ch] = z1;
      b.z2[ch] = z2;
    }
  }
}

}  // namespace cantiva
