#pragma once
#include <deque>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace cantiva {

// The program's one uniform random source: Random(n) is 0 .. n-1.
class IRandom {
public:
  virtual ~IRandom() = default;
  virtual int Random(int n) = 0;
  // Seeds from the clock; scripted sources ignore it.
  virtual void Randomize() {}
};

// Production source, seeded from the clock (Randomize).
class TClockRandom final : public IRandom {
public:
  TClockRandom();
  void Randomize() override;
  int Random(int n) override;

private:
  std::mt19937 fGen;
};

// Test source: hands out a script of draws and fails loudly when the script
// runs out, a draw asks for another range than the script expects, or a value
// does not fit its draw. So a generator that asks Random(n + 1) where Random(n)
// is due fails its scripted tests.
class TScriptedRandom final : public IRandom {
public:
  class Error : public std::logic_error {
    using std::logic_error::logic_error;
  };
  // One draw: the range it must ask for, Random(n), and the value it gets.
  struct TDraw {
    int n;
    int value;
  };

  TScriptedRandom() = default;
  TScriptedRandom(std::initializer_list<TDraw> draws) : fScript(draws) {}
  void Push(TDraw d) { fScript.push_back(d); }
  // Several draws of Random(n).
  void Push(int n, std::initializer_list<int> values) {
    for (int v : values) fScript.push_back({n, v});
  }
  void Push(const std::vector<TDraw>& draws) { fScript.insert(fScript.end(), draws.begin(), draws.end()); }
  int Random(int n) override;
  size_t Remaining() const { return fScript.size(); }
  int Draws() const { return fDraws; }

private:
  std::deque<TDraw> fScript;
  int fDraws = 0;
};

// Source drawing from a fixed seed, for property tests and the demo projects;
// a seed draws the same numbers with every standard library.
class TSeededRandom final : public IRandom {
public:
  explicit TSeededRandom(unsigned seed) : fGen(seed) {}
  int Random(int n) override;

private:
  std::mt19937 fGen;
};

}  // namespace cantiva
