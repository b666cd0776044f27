#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

namespace cantiva {

// Bounded FIFO of samples for one producer thread and one consumer thread,
// lock-free and without allocation after construction. Each side gets at
// most two contiguous spans, the second one after the wrap.
class TSampleRing {
public:
  explicit TSampleRing(size_t capacity) : fCapacity(capacity), fBuf(new float[capacity]) {}
  TSampleRing(const TSampleRing&) = delete;
  TSampleRing& operator=(const TSampleRing&) = delete;

  size_t Capacity() const { return fCapacity; }

  struct TSpans {
    float* first;
    size_t firstCount;
    float* second;
    size_t secondCount;
    size_t Count() const { return firstCount + secondCount; }
  };

  // Producer: room for up to n samples, to fill and then Commit.
  TSpans WriteSpans(size_t n) {
    const size_t head = fHead.load(std::memory_order_relaxed);
    const size_t free = fCapacity - (head - fTail.load(std::memory_order_acquire));
    return Spans(head, std::min(n, free));
  }
  void Commit(size_t n) { fHead.store(fHead.load(std::memory_order_relaxed) + n, std::memory_order_release); }

  // Consumer: the samples that are ready, to read and then Release.
  TSpans ReadSpans() const {
    const size_t tail = fTail.load(std::memory_order_relaxed);
    return Spans(tail, fHead.load(std::memory_order_acquire) - tail);
  }
  void Release(size_t n) { fTail.store(fTail.load(std::memory_order_relaxed) + n, std::memory_order_release); }

private:
  TSpans Spans(size_t pos, size_t n) const {
    const size_t at = pos % fCapacity;
    const size_t first = std::min(n, fCapacity - at);
    return {fBuf.get() + at, first, fBuf.get(), n - first};
  }

  const size_t fCapacity;
  std::unique_ptr<float[]> fBuf;
  alignas(64) std::atomic<size_t> fHead{0};  // samples ever committed
  alignas(64) std::atomic<size_t> fTail{0};  // samples ever released
};

}  // namespace cantiva
