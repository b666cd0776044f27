#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace cantiva {

// Ends the program's own process. Work that must finish first (closing the
// MIDI output, finishing a recording) registers itself as a closer.
class IProgramEnd {
public:
  virtual ~IProgramEnd() = default;
  [[noreturn]] virtual void End(int exitCode) = 0;
};

class TProcessEnd final : public IProgramEnd {
public:
  // Before the end, one line on stderr says how often the output ran dry,
  // when it did: the count comes from here.
  std::function<int64_t()> Underruns;
  [[noreturn]] void End(int exitCode) override;
};

// Test fake: End throws TProgramEnded, which the test catches.
struct TProgramEnded : std::runtime_error {
  explicit TProgramEnded(int code) : std::runtime_error("program ended"), ExitCode(code) {}
  int ExitCode;
};

class TFakeProgramEnd final : public IProgramEnd {
public:
  [[noreturn]] void End(int exitCode) override {
    Ended = true;
    ExitCode = exitCode;
    throw TProgramEnded(exitCode);
  }
  bool Ended = false;
  int ExitCode = -1;
};

}  // namespace cantiva
