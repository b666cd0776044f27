/*
 * Pure conversions from tempo and pass count to timer periods, tick totals, and the captions and
 * clock text the window shows.
 */
#include "sequencer/Tempo.h"

#include <cmath>

#include "platform/Numeric.h"

namespace cantiva {

// At 80 BPM: 80 / 15 = 5.333 sixteenths a second, 1000 / 5.333 = 187.5 ms, halved to 93.75,
// rounded to 94.
uint16_t StepPeriod(float bpm) {
  const float sixteenth = 1000.0f / (bpm / 15.0f);
  return static_cast<uint16_t>(Nearest(sixteenth / 2.0f));
}

uint16_t StrumPeriod(uint16_t stepPeriod) {
  return static_cast<uint16_t>(Nearest(stepPeriod / 6.0));
}

uint16_t PlayLengthTicks(int32_t passes) {
  if (passes == 0) return 96;
  return static_cast<uint16_t>(static_cast<uint16_t>(passes) * 192);
}

QString PlayLengthCaption(uint16_t stepPeriod, uint16_t progressMax, int32_t passes) {
  if (passes == 0) return QStringLiteral("Repeat");
  // With step 94 and 192 ticks: 94 × 192 / 1000 + 1 = 19.048, so 19 s, shown as "0 min 19 s".
  const long s = Nearest(double(stepPeriod) * progressMax / 1000.0 + 1.0);
  const long m = s / 60;
  return QStringLiteral("%1 min %2 s").arg(m).arg(s - 60 * m);
}

int32_t NextPassCount(int32_t passes) { return passes >= MaxPasses ? MaxPasses : passes + 1; }

QString PassesCaption(int32_t passes) {
  if (passes < 1) return QStringLiteral("PlayLength");
  return QStringLiteral("%1 x").arg(passes);
}

QString ClockText(int64_t ticks) {
  // One tick is 100 ms, so 36001 ticks give 3600100 ms, shown as 01:00:00.100.
  const int64_t ms = (ticks * 100) % (24LL * 3600 * 1000);
  const int64_t h = ms / 3600000, n = ms / 60000 % 60, sec = ms / 1000 % 60, z = ms % 1000;
  return QStringLiteral("%1:%2:%3.%4")
      .arg(h, 2, 10, QLatin1Char('0'))
      .arg(n, 2, 10, QLatin1Char('0'))
      .arg(sec, 2, 10, QLatin1Char('0'))
      .arg(z, 3, 10, QLatin1Char('0'));
}

}  // namespace cantiva
