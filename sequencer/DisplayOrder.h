#pragma once
#include <atomic>
#include <cstdint>

namespace cantiva {

// Display changes asked for on any thread land on the UI thread as if they
// were carried out in the order of the calls: each call takes a stamp when it
// is made, and a change that arrives after a later call has already set its
// element is dropped. So a tick's clock text posted before Stop never
// overwrites Stop's reset, while a reset followed by a lit key leaves the
// key lit.
class TDisplayOrder {
public:
  using TStamp = uint64_t;
  // Any thread, at the moment of the call.
  TStamp Take() noexcept { return fLast.fetch_add(1, std::memory_order_relaxed) + 1; }

private:
  std::atomic<TStamp> fLast{0};
};

// The stamp of the last change shown on one display element (UI thread only).
class TShownStamp {
public:
  // True, and remembered, when no later change has been shown here.
  bool Admit(TDisplayOrder::TStamp stamp) noexcept {
    if (stamp < fStamp) return false;
    fStamp = stamp;
    return true;
  }

private:
  TDisplayOrder::TStamp fStamp = 0;
};

}  // namespace cantiva
