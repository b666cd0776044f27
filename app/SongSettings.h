#pragma once
#include <QStringList>

namespace cantiva {

// The 97 root names "C0", "C0#/D0b", ... "B7", "C8"; index i is MIDI note i + 12.
QStringList RootNames();
constexpr int DefaultRootIndex = 36;  // "C3"

}  // namespace cantiva
