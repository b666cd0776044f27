#pragma once
#include <vector>

namespace cantiva {

// The short waits between changes to the audio graph: they last until the
// steady clock has advanced by more than the given milliseconds.
class IWaits {
public:
  virtual ~IWaits() = default;
  virtual void Wait(unsigned ms) = 0;
};

class TSteadyWaits final : public IWaits {
public:
  void Wait(unsigned ms) override;
};

// Test fake: records the waits and returns at once.
class TFakeWaits final : public IWaits {
public:
  void Wait(unsigned ms) override { Waited.push_back(ms); }
  std::vector<unsigned> Waited;
};

}  // namespace cantiva
