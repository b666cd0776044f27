#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/AudioBackend.h"

namespace cantiva {

// Decoded sound on its way from a decoder thread to the audio callback: a
// lock-free ring of fixed blocks for one producer and one consumer. Reset
// only while neither side touches it.
class TBlockRing {
public:
  static constexpr int kBlockFrames = 1024;

  struct TBlock {
    int frames = 0;         // 0 with end set: the end of the file
    bool end = false;
    int64_t position = 0;   // of the first frame: file frame or Ogg packet
    float samples[kBlockFrames * kAudioChannels];
  };

  explicit TBlockRing(size_t blocks) : fBlocks(blocks) {}

  size_t Capacity() const { return fBlocks.size(); }
  size_t Size() const { return fWrite.load(std::memory_order_acquire) - fRead.load(std::memory_order_acquire); }
  bool Full() const { return Size() >= Capacity(); }

  // Producer: the block to fill, null when full; then Commit.
  TBlock* Back() { return Full() ? nullptr : &fBlocks[fWrite.load(std::memory_order_relaxed) % fBlocks.size()]; }
  void Commit() { fWrite.fetch_add(1, std::memory_order_release); }

  // Consumer: the oldest block, null when empty; then Pop.
  const TBlock* Front() const {
    const size_t r = fRead.load(std::memory_order_relaxed);
    return fWrite.load(std::memory_order_acquire) == r ? nullptr : &fBlocks[r % fBlocks.size()];
  }
  void Pop() { fRead.fetch_add(1, std::memory_order_release); }

  void Reset() {
    fRead.store(0);
    fWrite.store(0);
  }

private:
  std::vector<TBlock> fBlocks;
  std::atomic<size_t> fWrite{0}, fRead{0};
};

}  // namespace cantiva
