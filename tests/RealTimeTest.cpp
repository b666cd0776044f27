#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/RealTime.h"
#include "platform/TimerThread.h"

namespace cantiva {
namespace {

// Whatever the machine grants, the answer matches how the thread really runs,
// and a thread made normal again runs normally.
TEST(RealTimeThread, AnswerMatchesTheSchedulingAndNormalUndoesIt) {
  std::thread worker([] {
    const TRealTimeWay way = MakeThreadRealTime(0, kTimerThreadPriority);
    const std::string now = ThreadSchedulingText(0);
    if (way == TRealTimeWay::Normal)
      EXPECT_EQ(now.rfind("other", 0), 0u) << now;
    else
      EXPECT_EQ(now.rfind("fifo", 0), 0u) << now;
    MakeThreadNormal(0);
    EXPECT_EQ(ThreadSchedulingText(0), "other 0");
  });
  worker.join();
}

// A library's thread found by its name gets real-time scheduling when the
// machine grants it, and a name no thread has raises nothing.
TEST(RealTimeThread, ThreadsFoundByNameAreRaised) {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    pthread_setname_np(pthread_self(), "cantiva-probe");
    tid = CurrentThreadId();
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (tid == 0) std::this_thread::yield();
  EXPECT_EQ(ThreadsNamed("cantiva-probe"), std::vector<pid_t>{tid.load()});
  const int raised = MakeThreadsRealTime("cantiva-probe", kTimerThreadPriority);
  const std::string now = ThreadSchedulingText(tid);
  EXPECT_EQ(now.rfind(raised == 1 ? "fifo" : "other", 0), 0u) << raised << " raised, thread runs " << now;
  EXPECT_EQ(MakeThreadsRealTime("no-such-thread", kTimerThreadPriority), 0);
  done = true;
  worker.join();
}

TEST(RealTimeThread, TimerThreadSwitchesBothWays) {
  auto& timer = TTimerThread::Instance();
  const TRealTimeWay before = timer.RealTimeWay();
  EXPECT_EQ(timer.SetRealTime(false), TRealTimeWay::Normal);
  EXPECT_EQ(timer.RealTimeWay(), TRealTimeWay::Normal);
  EXPECT_EQ(timer.SetRealTime(before != TRealTimeWay::Normal), before);
}

}  // namespace
}  // namespace cantiva
