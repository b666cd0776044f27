#include "platform/Random.h"

#include <chrono>
#include <cstdint>

namespace cantiva {

namespace {
// mt19937's output is fixed by the standard, std::uniform_int_distribution's
// is not; this rejection draw gives the same numbers with every library, so a
// seed names the same song everywhere.
int Uniform(std::mt19937& gen, int n) {
  if (n <= 0) return 0;
  const uint32_t range = static_cast<uint32_t>(n);
  const uint32_t limit = UINT32_MAX - UINT32_MAX % range;  // multiples of n below it
  uint32_t v;
  do v = static_cast<uint32_t>(gen()); while (v >= limit);
  return static_cast<int>(v % range);
}
}  // namespace

TClockRandom::TClockRandom() { Randomize(); }

void TClockRandom::Randomize() {
  fGen.seed(static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^
      std::chrono::system_clock::now().time_since_epoch().count()));
}

int TClockRandom::Random(int n) { return Uniform(fGen, n); }

int TSeededRandom::Random(int n) { return Uniform(fGen, n); }

int TScriptedRandom::Random(int n) {
  ++fDraws;
  const std::string draw = " at draw " + std::to_string(fDraws);
  if (fScript.empty())
    throw Error("scripted random source ran out" + draw + " (Random(" + std::to_string(n) + "))");
  const TDraw d = fScript.front();
  fScript.pop_front();
  if (n != d.n)
    throw Error("Random(" + std::to_string(n) + ") asked" + draw + ", the script expects Random(" +
                std::to_string(d.n) + ")");
  if (d.value < 0 || d.value >= n)
    throw Error("scripted value " + std::to_string(d.value) + " out of range for Random(" +
                std::to_string(n) + ")" + draw);
  return d.value;
}

}  // namespace cantiva
