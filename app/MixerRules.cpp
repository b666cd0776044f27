/*
 * Converts mixer slider positions into engine volumes and levels, and into the numbers their hints
 * show.
 */
#include "app/MixerRules.h"

#include "platform/Numeric.h"

namespace cantiva {

int16_t TrackVolume(double sliderValue) { return static_cast<int16_t>(Nearest(-sliderValue)); }

QString TrackVolumeHint(int volume) { return QString::number(Nearest(volume / 1.26)); }

// For example, a slider value of 2500 gives 0.75.
double BackingLevel(double sliderValue) { return (10000.0 - sliderValue) * 0.0001; }

QString BackingLevelHint(double sliderValue) {
  return QString::number(Nearest(100.0 - sliderValue / 100.0));
}

}  // namespace cantiva
