#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace cantiva {

// Bounded FIFO for many producer threads and one consumer, lock-free and
// without allocation after construction (cells carry sequence numbers, so a
// producer claims a cell with one compare-and-swap). Items leave in the order
// in which their producers claimed cells.
template <class T>
class TMpscQueue {
  static_assert(std::is_trivially_copyable_v<T>);

public:
  // capacity: a power of two.
  explicit TMpscQueue(size_t capacity) : fMask(capacity - 1), fCells(new TCell[capacity]) {
    for (size_t i = 0; i < capacity; ++i) fCells[i].seq.store(i, std::memory_order_relaxed);
  }
  TMpscQueue(const TMpscQueue&) = delete;
  TMpscQueue& operator=(const TMpscQueue&) = delete;

  // Any thread; false when the queue is full.
  bool TryPush(const T& item) {
    size_t pos = fHead.load(std::memory_order_relaxed);
    for (;;) {
      TCell& cell = fCells[pos & fMask];
      const size_t seq = cell.seq.load(std::memory_order_acquire);
      const auto dif = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
      if (dif == 0) {
        if (fHead.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          cell.item = item;
          cell.seq.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (dif < 0) {
        return false;
      } else {
        pos = fHead.load(std::memory_order_relaxed);
      }
    }
  }

  // Consumer only: the oldest item, or null when none is complete yet.
  const T* Peek() const {
    const TCell& cell = fCells[fTail & fMask];
    if (cell.seq.load(std::memory_order_acquire) != fTail + 1) return nullptr;
    return &cell.item;
  }

  // Consumer only, after a Peek that returned an item.
  void Pop() {
    TCell& cell = fCells[fTail & fMask];
    cell.seq.store(fTail + fMask + 1, std::memory_order_release);
    ++fTail;
  }

private:
  struct TCell {
    std::atomic<size_t> seq;
    T item;
  };
  const size_t fMask;
  std::unique_ptr<TCell[]> fCells;
  alignas(64) std::atomic<size_t> fHead{0};
  alignas(64) size_t fTail = 0;
};

}  // namespace cantiva
