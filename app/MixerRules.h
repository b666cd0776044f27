#pragma once
#include <QString>
#include <cstdint>

namespace cantiva {

// The images of the mute and solo buttons; the image a button shows is the
// only record of its state, and the project file stores it by these numbers.
enum class TMixImage : uint8_t { SoloOn = 9, SoloOff = 10, MuteOff = 11, MuteOn = 12 };

constexpr TMixImage Toggled(TMixImage i) {
  switch (i) {
    case TMixImage::SoloOn: return TMixImage::SoloOff;
    case TMixImage::SoloOff: return TMixImage::SoloOn;
    case TMixImage::MuteOff: return TMixImage::MuteOn;
    case TMixImage::MuteOn: return TMixImage::MuteOff;
  }
  return i;
}

// A track slider runs from -126 (top, loudest) to 0; the volume is the value
// negated, to the nearest whole number, halves to even.
int16_t TrackVolume(double sliderValue);
// The slider's hint: the volume in per cent of 126, without a percent sign.
QString TrackVolumeHint(int volume);

// The backing-file slider runs from 0 (full level) to 10000 (silence).
double BackingLevel(double sliderValue);
QString BackingLevelHint(double sliderValue);

}  // namespace cantiva
