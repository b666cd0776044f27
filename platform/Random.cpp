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
  if (fValues.empty())
    throw Error("scripted random source ran out at draw " + std::to_string(fDraws) +
                " (Random(" + std::to_string(n) + "))");
  int v = fValues.front();
  fValues.pop_front();
  if (v < 0 || v >= n)
    throw Error("scripted value " + std::to_string(v) + " out of range for Random(" +
                std::to_string(n) + ") at draw " + std::to_string(fDraws));
  return v;
}

}  // namespace cantiva
