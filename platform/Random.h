#pragma once
#include <deque>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>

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

// Test source: hands out a script of values and fails loudly when the script
// runs out or a value does not fit the draw it is used for.
class TScriptedRandom final : public IRandom {
public:
  class Error : public std::logic_error {
    using std::logic_error::logic_error;
  };

  TScriptedRandom() = default;
  TScriptedRandom(std::initializer_list<int> values) : fValues(values) {}
  void Push(int v) { fValues.push_back(v); }
  void Push(std::initializer_list<int> values) { fValues.insert(fValues.end(), values); }
  int Random(int n) override;
  size_t Remaining() const { return fValues.size(); }
  int Draws() const { return fDraws; }

private:
  std::deque<int> fValues;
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
