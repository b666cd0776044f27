#pragma once
#include <cstdint>

namespace cantiva {

// While the timer thread runs a tick, the deadline the tick was due at (ns on
// the steady clock); 0 on any other thread. The messages a tick sends are
// stamped with it, so a tick that woke a little late still sounds on its step.
class TTickTime {
public:
  explicit TTickTime(int64_t dueNs) noexcept : fSaved(tDue) { tDue = dueNs; }
  ~TTickTime() { tDue = fSaved; }
  TTickTime(const TTickTime&) = delete;
  TTickTime& operator=(const TTickTime&) = delete;
  static int64_t DueNs() noexcept { return tDue; }

private:
  int64_t fSaved;
  static inline thread_local int64_t tDue = 0;
};

}  // namespace cantiva
