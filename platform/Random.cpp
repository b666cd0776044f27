#include "platform/Random.h"

#include <chrono>

namespace cantiva {

namespace {
int Uniform(std::mt19937& gen, int n) {
  if (n <= 0) return 0;
  return std::uniform_int_distribution<int>(0, n - 1)(gen);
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
