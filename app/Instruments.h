#pragma once
#include <QStringList>
#include <array>

namespace cantiva {

// The 128 General MIDI instruments as listed: "1 Acoustic Grand Piano" to
// "128 Gunshot".
QStringList InstrumentNames();

// The percussion keys of the drum-key lists: index i is key i + 27, shown as
// "27 Extra sound" .. "87 Extra sound".
constexpr int FirstDrumKey = 27, LastDrumKey = 87;
QStringList DrumKeyNames();

// List indexes at window creation: instruments of tracks 1 to 4, drum keys
// of tracks 5 to 12.
constexpr std::array<int, 4> DefaultInstrIndex{1, 25, 24, 33};
constexpr std::array<int, 8> DefaultDrumIndex{8, 15, 10, 11, 20, 13, 19, 22};

}  // namespace cantiva
