#pragma once
#include <QStringList>

namespace cantiva {

// The 128 General MIDI instruments as listed: "1 Acoustic Grand Piano" to
// "128 Gunshot".
QStringList InstrumentNames();

}  // namespace cantiva
