#pragma once
#include <array>
#include <cstdint>

namespace cantiva {

constexpr uint32_t clRed = 0xFFFF0000u;
constexpr uint32_t clAqua = 0xFF00FFFFu;
constexpr uint32_t clLightGrey = 0xFFD3D3D3u;

// One 50 ms tick of the done animation: a red light runs over the six strips
// and leaves them aqua. Returns true when the sweep is over (tag back to 0).
inline bool DoneAnimationStep(int& tag, std::array<uint32_t, 6>& strips) {
  ++tag;
  if (tag >= 1 && tag <= 6) {
    strips[tag - 1] = clRed;
    if (tag >= 2) strips[tag - 2] = clAqua;
    return false;
  }
  if (tag == 7) strips[5] = clAqua;
  tag = 0;
  return true;
}

}  // namespace cantiva
