#pragma once
#include <cmath>
#include <cstdint>

namespace cantiva {

// Real numbers become whole numbers to the nearest, halves to even.
inline long Nearest(double x) { return std::lrint(std::nearbyint(x)); }

}  // namespace cantiva
