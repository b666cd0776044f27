/*
 * Tests TMultimediaTimer and the shared TTimerThread that runs every timer's ticks. A table of
 * writes to Interval, Resolution and Enabled checks the stored values after each write, whether an
 * event is running, and whether the write started a new one. It also checks the thread's count of
 * active events and period requests. The later tests run real ticks: a steady mean period without
 * drift, skipped deadlines instead of catch-up bursts, and disabling or changing a timer inside
 * its own tick. They also cover waiting for a tick run from another thread, surviving exceptions,
 * one thread for all timers in deadline order, and the deadline each tick sees through TTickTime.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "midi/WaveTimer.h"
#include "platform/TickTime.h"

namespace cantiva {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// ---- Clamping and restart rules ------------------------------------------

enum class TWrite { Interval, Resolution, Enabled };

// One write to the timer and the state expected right after it.
struct TStep {
  TWrite Write;
  int Value;
  // After the write:
  int Interval;
  int Resolution;
  bool Running;   // TimerID not 0
  bool NewEvent;  // a new event was created (start or restart)
};

// A named sequence of writes on one fresh timer. The name also names the generated test.
struct TRow {
  std::string Name;
  std::vector<TStep> Steps;
};

// Defaults are interval 1000 and resolution 100. For example, in the first row a stopped timer
// stores interval 10 as written, and starting it raises the interval to the resolution of 100. A
// resolution of 0 is stored but becomes 1 at start. Writing an equal interval or resolution keeps
// the running event. A resolution above the interval raises the interval. Enabling an enabled
// timer starts nothing new.
const std::vector<TRow>& Rows() {
  using enum TWrite;
  // Static, so the rows outlive the parameter generator that refers to them.
  static const std::vector<TRow> rows = {
      {"IntervalRaisedToResolution",
       {{Resolution, 100, 1000, 100, false, false},
        {Interval, 10, 10, 100, false, false},
        {Enabled, 1, 100, 100, true, true}}},
      {"RunningIntervalBelowResolution",
       {{Interval, 94, 94, 100, false, false},
        {Resolution, 94, 94, 94, false, false},
        {Enabled, 1, 94, 94, true, true},
        {Interval, 62, 94, 94, true, true},
        {Resolution, 62, 94, 62, true, true}}},
      {"StoppedWritesOnlyStore",
       {{Interval, 94, 94, 100, false, false},
        {Resolution, 94, 94, 94, false, false},
        {Interval, 62, 62, 94, false, false},
        {Resolution, 62, 62, 62, false, false}}},
      {"ResolutionZeroRaisedToMinimum",
       {{Resolution, 0, 1000, 0, false, false},
        {Interval, 5, 5, 0, false, false},
        {Enabled, 1, 5, 1, true, true}}},
      {"EqualIntervalNoRestart",
       {{Interval, 300, 300, 100, false, false},
        {Enabled, 1, 300, 100, true, true},
        {Interval, 300, 300, 100, true, false},
        {Resolution, 100, 300, 100, true, false},
        {Interval, 400, 400, 100, true, true}}},
      {"ResolutionAboveIntervalRaisesIt",
       {{Interval, 300, 300, 100, false, false},
        {Enabled, 1, 300, 100, true, true},
        {Resolution, 500, 500, 500, true, true}}},
      {"EnabledTwiceOneEvent",
       {{Enabled, 1, 1000, 100, true, true},
        {Enabled, 1, 1000, 100, true, false},
        {Enabled, 0, 1000, 100, false, false},
        {Enabled, 0, 1000, 100, false, false},
        {Enabled, 1, 1000, 100, true, true}}},
  };
  return rows;
}

// Lets gtest print a row by its name instead of its bytes.
void PrintTo(const TRow& r, std::ostream* os) { *os << r.Name; }

class WaveTimerRules : public ::testing::TestWithParam<TRow> {};

TEST_P(WaveTimerRules, ClampAndRestart) {
  auto& thread = TTimerThread::Instance();
  // The thread is a singleton shared with the other tests, so counts are measured against these
  // starting values.
  const int periods = thread.PeriodRequests();
  const int active = thread.ActiveCount();
  {
    TMultimediaTimer timer("rules");
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000);
    EXPECT_EQ(timer.Resolution(), 100);
    EXPECT_EQ(timer.TimerID(), 0);
    int id = 0;
    int n = 0;
    for (const auto& s : GetParam().Steps) {
      SCOPED_TRACE("step " + std::to_string(++n));
      switch (s.Write) {
        case TWrite::Interval: timer.SetInterval(uint16_t(s.Value)); break;
        case TWrite::Resolution: timer.SetResolution(uint16_t(s.Value)); break;
        case TWrite::Enabled: timer.SetEnabled(s.Value != 0); break;
      }
      EXPECT_EQ(timer.Interval(), s.Interval);
      EXPECT_EQ(timer.Resolution(), s.Resolution);
      EXPECT_EQ(timer.TimerID() != 0, s.Running);
      if (s.Running) {
        EXPECT_TRUE(timer.Enabled());
      }
      const int now = timer.TimerID();
      // A new event shows as a nonzero id that differs from the previous step's id.
      EXPECT_EQ(now != 0 && now != id, s.NewEvent);
      if (id != 0 && now != id) {
        EXPECT_FALSE(thread.IsActive(id)) << "the old event ended";
      }
      if (now != 0) {
        EXPECT_TRUE(thread.IsActive(now));
      }
      // Each running timer holds exactly one active event and one period request on the thread.
      EXPECT_EQ(thread.ActiveCount(), active + (now != 0 ? 1 : 0));
      EXPECT_EQ(thread.PeriodRequests(), periods + (now != 0 ? 1 : 0));
      id = now;
    }
  }
  // Destroying the timer ends its event and releases its resolution.
  EXPECT_EQ(thread.ActiveCount(), active);
  // Destroying the timer returns both counts to their values before it existed.
  EXPECT_EQ(thread.PeriodRequests(), periods);
}

INSTANTIATE_TEST_SUITE_P(Table, WaveTimerRules, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return info.param.Name; });

TEST(WaveTimer, Caps) {
  // The reported period range is 1 to 1,000,000. Start rejects values outside it by returning id
  // 0.
  EXPECT_EQ(TMultimediaTimer::TimerCaps().PeriodMin, 1u);
  EXPECT_EQ(TMultimediaTimer::TimerCaps().PeriodMax, 1000000u);
  EXPECT_EQ(TTimerThread::Instance().Start(0, [] {}), 0);
  EXPECT_EQ(TTimerThread::Instance().Start(1000001, [] {}), 0);
}

// Between BeginLoading and Loaded, writes are stored and Enabled reads true, but no event starts
// until Loaded.
TEST(WaveTimer, LoadingStartsOnlyWhenLoaded) {
  TMultimediaTimer timer("loaded");
  timer.BeginLoading();
  timer.SetInterval(94);
  timer.SetResolution(94);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.TimerID(), 0);
  timer.Loaded();
  EXPECT_NE(timer.TimerID(), 0);
  EXPECT_EQ(timer.Interval(), 94);
}

TEST(WaveTimer, DestroyRunningEndsEvent) {
  int id;
  {
    TMultimediaTimer timer;
    timer.SetEnabled(true);
    id = timer.TimerID();
    EXPECT_TRUE(TTimerThread::Instance().IsActive(id));
  }
  EXPECT_FALSE(TTimerThread::Instance().IsActive(id));
}

// ---- On the timer thread ---------------------------------------------------

// Tick times of one timer, written on the timer thread.
struct TTicks {
  // Guards Times, which the timer thread writes while the test thread reads it.
  std::mutex Mutex;
  std::vector<steady_clock::time_point> Times;
  std::promise<void> Done;
  // Must be set before the timer starts. Times only grows, so the promise is fulfilled exactly
  // once, when the count reaches Want.
  size_t Want = 0;

  void Add() {
    std::lock_guard lock(Mutex);
    Times.push_back(steady_clock::now());
    if (Times.size() == Want) Done.set_value();
  }
  size_t Count() {
    std::lock_guard lock(Mutex);
    return Times.size();
  }
};

double Ms(steady_clock::duration d) { return duration<double, std::milli>(d).count(); }

// 300 ticks at 10 ms. If the last tick lands at 3021 ms, lastLate is 21 and skipped is 2. The
// remainder of 1 is under 5, and the expected mean is 10 + 20/299 ms.
TEST(WaveTimerThread, RealTime10msMeanPeriodNoDrift) {
  constexpr size_t kTicks = 300;
  TTicks ticks;
  ticks.Want = kTicks;
  TMultimediaTimer timer("realtime");
  timer.SetResolution(10);
  timer.SetInterval(10);
  timer.OnTimer = [&](TMultimediaTimer*) { ticks.Add(); };
  auto done = ticks.Done.get_future();
  TTimerThread::Instance();  // the thread exists before the clock starts
  const auto start = steady_clock::now();
  timer.SetEnabled(true);
  // 20 s bounds the wait if ticks never arrive.
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  timer.SetEnabled(false);

  std::lock_guard lock(ticks.Mutex);
  const auto& t = ticks.Times;
  // A stall of the machine longer than a period makes the timer skip the
  // missed deadlines (no catch-up burst): the ticks then stay on the grid of
  // start + k periods, whole periods behind.
  const double lastLate = Ms(t[kTicks - 1] - start) - 10.0 * kTicks;
  const double skipped = std::round(lastLate / 10.0);
  EXPECT_GE(lastLate, -0.1);
  EXPECT_LE(skipped, 10.0);
  // No drift: on the grid within what a single late tick may be.
  EXPECT_LT(std::abs(lastLate - 10.0 * skipped), 5.0);
  const double mean = Ms(t[kTicks - 1] - t[0]) / double(kTicks - 1);
  EXPECT_NEAR(mean, 10.0 + 10.0 * skipped / double(kTicks - 1), 0.1);
  // The first tick one period after the start, never early.
  EXPECT_GE(Ms(t[0] - start), 9.9);
}

// Stopping a timer from inside its own tick must return, since waiting for the running tick would
// mean waiting on itself.
TEST(WaveTimerThread, DisableInsideOwnTickDoesNotWait) {
  TTicks ticks;
  ticks.Want = 3;
  TMultimediaTimer timer("self-stop");
  timer.SetResolution(5);
  timer.SetInterval(5);
  std::atomic<bool> returned{false};
  timer.OnTimer = [&](TMultimediaTimer* sender) {
    ticks.Add();
    if (ticks.Count() == 3) {
      sender->SetEnabled(false);
      returned = true;
    }
  };
  auto done = ticks.Done.get_future();
  timer.SetEnabled(true);
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  // Polls for up to 1 s for the callback to finish.
  for (int i = 0; i < 200 && !returned; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(returned) << "SetEnabled(false) inside the tick did not return";
  // Leaves time for a fourth tick that must not come.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ticks.Count(), 3u);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.TimerID(), 0);
}

TEST(WaveTimerThread, ChangeInsideOwnTickRestarts) {
  TTicks ticks;
  ticks.Want = 4;
  TMultimediaTimer timer("self-change");
  timer.SetResolution(5);
  timer.SetInterval(5);
  timer.OnTimer = [&](TMultimediaTimer* sender) {
    ticks.Add();
    // The first call changes the interval and restarts the event. Later calls write an equal
    // value, which keeps it running.
    sender->SetInterval(20);  // restarts on the first tick, then equal
  };
  auto done = ticks.Done.get_future();
  timer.SetEnabled(true);
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  timer.SetEnabled(false);
  std::lock_guard lock(ticks.Mutex);
  // After the restart on the first tick, the second tick is one 20 ms period away.
  EXPECT_GE(Ms(ticks.Times[1] - ticks.Times[0]), 19.0);
  EXPECT_EQ(timer.Interval(), 20);
}

// The callback blocks for 100 ms on its first run. SetEnabled(false) from the test thread must not
// return before that run ends.
TEST(WaveTimerThread, DisableFromOtherThreadWaitsForTick) {
  std::atomic<bool> inTick{false}, tickEnded{false};
  TMultimediaTimer timer("waited");
  timer.SetResolution(5);
  timer.SetInterval(5);
  timer.OnTimer = [&](TMultimediaTimer*) {
    // Later ticks return at once, so only the first one is slow.
    if (tickEnded) return;
    inTick = true;
    std::this_thread::sleep_for(100ms);
    tickEnded = true;
  };
  timer.SetEnabled(true);
  for (int i = 0; i < 400 && !inTick; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(inTick);
  timer.SetEnabled(false);
  EXPECT_TRUE(tickEnded) << "SetEnabled(false) returned while the tick ran";
}

// The callback throws every time, yet three ticks still arrive, so the timer keeps running after
// each exception.
TEST(WaveTimerThread, ExceptionInTickKeepsTimerRunning) {
  TTicks ticks;
  ticks.Want = 3;
  TMultimediaTimer timer("throwing");
  timer.SetResolution(2);
  timer.SetInterval(2);
  timer.OnTimer = [&](TMultimediaTimer*) {
    ticks.Add();
    throw std::runtime_error("test exception from OnTimer (expected)");
  };
  auto done = ticks.Done.get_future();
  timer.SetEnabled(true);
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
  timer.SetEnabled(false);
}

TEST(WaveTimerThread, AllTicksOnOneThreadInDeadlineOrder) {
  struct TTick {
    int Timer;
    std::thread::id Thread;
    bool OnTimerThread;
    steady_clock::time_point Time;
  };
  std::mutex m;
  std::vector<TTick> log;
  TMultimediaTimer a("a"), b("b");
  for (auto* t : {&a, &b}) {
    t->SetResolution(1);
    // t is captured by value, so each callback checks that the sender is its own timer.
    t->OnTimer = [&, t](TMultimediaTimer* sender) {
      EXPECT_EQ(sender, t);
      std::lock_guard lock(m);
      log.push_back({t == &a ? 1 : 2, std::this_thread::get_id(),
                     TTimerThread::Instance().IsTimerThread(), steady_clock::now()});
    };
  }
  a.SetInterval(7);
  b.SetInterval(11);
  a.SetEnabled(true);
  b.SetEnabled(true);
  std::this_thread::sleep_for(200ms);
  a.SetEnabled(false);
  b.SetEnabled(false);
  std::lock_guard lock(m);
  ASSERT_GT(log.size(), 20u);
  std::set<std::thread::id> threads;
  int na = 0, nb = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    threads.insert(log[i].Thread);
    EXPECT_TRUE(log[i].OnTimerThread);
    if (i > 0) {
      EXPECT_LE(log[i - 1].Time, log[i].Time);
    }
    (log[i].Timer == 1 ? na : nb)++;
  }
  // Both timers' ticks ran on one thread, which is not the test thread, with timestamps in order.
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
  EXPECT_GT(na, nb);  // 7 ms ticks outnumber 11 ms ticks
}

TEST(WaveTimerThread, LateTickSkipsMissedDeadlines) {
  constexpr int kPeriod = 10;
  TTicks ticks;
  ticks.Want = 12;
  TMultimediaTimer timer("late");
  timer.SetResolution(kPeriod);
  timer.SetInterval(kPeriod);
  timer.OnTimer = [&](TMultimediaTimer*) {
    ticks.Add();
    // The second tick blocks for 45 ms, more than four periods.
    if (ticks.Count() == 2) std::this_thread::sleep_for(milliseconds(4 * kPeriod + 5));
  };
  auto done = ticks.Done.get_future();
  TTimerThread::Instance();
  const auto start = steady_clock::now();
  timer.SetEnabled(true);
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  timer.SetEnabled(false);
  std::lock_guard lock(ticks.Mutex);
  // Each tick falls in its own period of the start's grid: a burst of
  // catch-up ticks would put several into one period.
  long previous = -1;
  for (const auto& t : ticks.Times) {
    // The 10 ms slot of the start's grid that this tick fell in. Two ticks in one slot would be a
    // burst.
    const long slot = long(Ms(t - start) / kPeriod);
    EXPECT_GT(slot, previous) << "burst at " << Ms(t - start) << " ms";
    previous = slot;
  }
  // Deadlines were skipped: 12 ticks took more than 12 periods.
  EXPECT_GT(Ms(ticks.Times.back() - start), 14.0 * kPeriod);
}

// A tick knows the deadline it was due at: on the period's grid however late
// it woke, never after it ran; other threads see none.
TEST(WaveTimerThread, EachTickKnowsWhenItWasDue) {
  constexpr int64_t kPeriodNs = 7'000'000;
  std::mutex m;
  std::vector<std::pair<int64_t, int64_t>> log;  // due, ran
  TMultimediaTimer timer("due");
  timer.SetResolution(1);
  timer.SetInterval(7);
  timer.OnTimer = [&](TMultimediaTimer*) {
    const int64_t ran = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    std::lock_guard lock(m);
    // DueNs is read inside the tick, where it holds that tick's deadline.
    log.emplace_back(TTickTime::DueNs(), ran);
    if (log.size() == 5) std::this_thread::sleep_for(milliseconds(20));  // the next two deadlines are skipped
  };
  timer.SetEnabled(true);
  std::this_thread::sleep_for(150ms);
  timer.SetEnabled(false);
  // Outside a tick, the test thread sees 0.
  EXPECT_EQ(TTickTime::DueNs(), 0);
  std::lock_guard lock(m);
  ASSERT_GT(log.size(), 10u);
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_GT(log[i].first, 0);
    EXPECT_LE(log[i].first, log[i].second);
    if (i == 0) continue;
    const int64_t step = log[i].first - log[i - 1].first;
    EXPECT_GT(step, 0);
    // Consecutive deadlines differ by whole periods, including the ones skipped during the 20 ms
    // stall.
    EXPECT_EQ(step % kPeriodNs, 0) << "tick " << i;
  }
}

}  // namespace
}  // namespace cantiva
