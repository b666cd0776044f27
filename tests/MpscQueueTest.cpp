/*
 * Tests TMpscQueue, a bounded queue with several producers and one consumer. TryPush refuses an
 * item when the queue is full, Peek returns the oldest item or nullptr when empty, and Pop removes
 * that item. Each item carries its producer and a sequence number, so the threaded test can check
 * order per producer.
 */
#include "platform/MpscQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace cantiva {
namespace {

struct TItem {
  int producer;
  int seq;
};

// Three rounds of filling capacity 4 and draining it show that freed cells are reused: a fifth
// push fails every round, and items leave in push order.
TEST(MpscQueue, RefusesWhenFullAndReusesCellsAfterPops) {
  TMpscQueue<TItem> q(4);
  EXPECT_EQ(q.Peek(), nullptr);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(q.TryPush({0, i}));
    EXPECT_FALSE(q.TryPush({0, 4}));
    for (int i = 0; i < 4; ++i) {
      const TItem* item = q.Peek();
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->seq, i);
      q.Pop();
    }
    EXPECT_EQ(q.Peek(), nullptr);
  }
}

// Four producers race one consumer through a small queue: nothing is lost
// and each producer's items come out in the order it pushed them.
TEST(MpscQueueThread, ManyProducersKeepTheirOrder) {
  constexpr int kProducers = 4, kItems = 20000;
  // With capacity 64 against 80000 items, producers often find the queue full and yield before
  // retrying.
  TMpscQueue<TItem> q(64);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&q, p] {
      for (int i = 0; i < kItems; ++i)
        while (!q.TryPush({p, i})) std::this_thread::yield();
    });
  std::vector<int> next(kProducers, 0);
  int received = 0;
  bool inOrder = true;
  while (received < kProducers * kItems) {
    const TItem* item = q.Peek();
    if (!item) {
      std::this_thread::yield();
      continue;
    }
    // next holds the sequence expected from each producer; one gap or reordering clears inOrder
    // for good.
    inOrder = inOrder && item->seq == next[size_t(item->producer)];
    next[size_t(item->producer)] = item->seq + 1;
    q.Pop();
    ++received;
  }
  // Producers are joined only after the consumer has taken every item they pushed.
  for (auto& t : producers) t.join();
  EXPECT_TRUE(inOrder);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[size_t(p)], kItems);
  EXPECT_EQ(q.Peek(), nullptr);
}

}  // namespace
}  // namespace cantiva
