#include <gtest/gtest.h>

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

TEST(RealTimeThread, TimerThreadSwitchesBothWays) {
  auto& timer = TTimerThread::Instance();
  const TRealTimeWay before = timer.RealTimeWay();
  EXPECT_EQ(timer.SetRealTime(false), TRealTimeWay::Normal);
  EXPECT_EQ(timer.RealTimeWay(), TRealTimeWay::Normal);
  EXPECT_EQ(timer.SetRealTime(before != TRealTimeWay::Normal), before);
}

}  // namespace
}  // namespace cantiva
