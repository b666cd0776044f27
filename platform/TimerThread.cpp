/*
 * Runs every periodic timer of the program on one detached thread, which waits under a single
 * mutex for the earliest deadline, runs that entry's tick unlocked, then reschedules the entry.
 * Start and Kill edit the entry list under the same mutex and wake the thread through fChanged. A
 * Kill from another thread then waits on fTickDone until fRunningId no longer names its timer. The
 * constructor blocks until the new thread reports its kernel id and how it was scheduled;
 * SetRealTime later uses that id to change the thread's scheduling.
 */
#include "platform/TimerThread.h"

#include "platform/TickTime.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <utility>

namespace cantiva {

namespace {

constexpr int64_t kNsPerMs = 1000000;
// The last stretch before a deadline is slept with clock_nanosleep. It must
// not exceed the shortest period: then no timer started during that sleep can
// be due before the sleep ends.
constexpr int64_t kFinalSleepNs = 1 * kNsPerMs;

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// steady_clock is CLOCK_MONOTONIC on Linux, so both share one time line.
std::chrono::steady_clock::time_point SteadyAt(int64_t ns) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

// The deadline is absolute, so a sleep cut short by a signal restarts toward the same moment and
// adds no drift; clock_nanosleep returns the error number itself rather than setting errno.
void SleepUntil(int64_t ns) {
  timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace

TTimerThread& TTimerThread::Instance() {
  // Never destroyed: timers owned by static objects may end after main.
  static TTimerThread* instance = new TTimerThread;
  return *instance;
}

TTimerThread::TTimerThread() {
  // The lambda holds a reference to this local promise; ready.get() does not return before
  // set_value, so the reference is only used while the promise exists.
  std::promise<std::pair<pid_t, TRealTimeWay>> started;
  auto ready = started.get_future();
  fThread = std::thread([this, &started] {
    const pid_t tid = CurrentThreadId();
    started.set_value({tid, MakeThreadRealTime(tid, kTimerThreadPriority)});
    Run();
  });
  const auto [tid, way] = ready.get();
  {
    std::lock_guard lock(fMutex);
    // Taken before detach, because a detached std::thread reports a default id and Kill could then
    // no longer tell ticks from other callers.
    fThreadId = fThread.get_id();
    fTid = tid;
    fRealTime = way;
  }
  fThread.detach();
}

TRealTimeWay TTimerThread::RealTimeWay() const {
  std::lock_guard lock(fMutex);
  return fRealTime;
}

// The id is read under the lock, but the scheduling call runs without it because
// MakeThreadRealTime may block on D-Bus; with two concurrent calls, the last one to relock sets
// fRealTime.
TRealTimeWay TTimerThread::SetRealTime(bool on) {
  pid_t tid;
  {
    std::lock_guard lock(fMutex);
    tid = fTid;
  }
  TRealTimeWay way = TRealTimeWay::Normal;
  if (on)
    way = MakeThreadRealTime(tid, kTimerThreadPriority);
  else
    MakeThreadNormal(tid);
  std::lock_guard lock(fMutex);
  fRealTime = way;
  return way;
}

// A period of 10 ms gives PeriodNs 10000000, and the first deadline is 10 ms from now. Ids wrap
// back to 1 because 0 means failure here and means no tick in fRunningId.
int TTimerThread::Start(uint32_t periodMs, TTick tick, std::string label) {
  const auto caps = Caps();
  if (periodMs < caps.PeriodMin || periodMs > caps.PeriodMax) return 0;
  std::lock_guard lock(fMutex);
  TEntry e;
  e.Id = fNextId++;
  if (fNextId <= 0) fNextId = 1;
  e.Seq = fNextSeq++;
  e.PeriodNs = int64_t(periodMs) * kNsPerMs;
  e.DeadlineNs = MonotonicNs() + e.PeriodNs;
  e.Tick = std::make_shared<TTick>(std::move(tick));
  e.Label = std::move(label);
  fEntries.push_back(std::move(e));
  // Wakes the thread so it re-plans, since the new deadline may come before the one it waits for.
  fChanged.notify_all();
  return fEntries.back().Id;
}

// Erasing the entry stops further ticks, because Run re-finds the id after each tick. An unknown
// id finds nothing and, unless it is the running id, the wait returns at once.
void TTimerThread::Kill(int id) {
  std::unique_lock lock(fMutex);
  for (auto it = fEntries.begin(); it != fEntries.end(); ++it) {
    if (it->Id == id) {
      fEntries.erase(it);
      fChanged.notify_all();
      break;
    }
  }
  // On the timer thread the running tick is the caller itself, so waiting for it to end would
  // never return.
  if (std::this_thread::get_id() == fThreadId) return;  // inside a tick: no wait
  fTickDone.wait(lock, [&] { return fRunningId != id; });
}

bool TTimerThread::IsActive(int id) const {
  std::lock_guard lock(fMutex);
  for (const auto& e : fEntries)
    if (e.Id == id) return true;
  return false;
}

int TTimerThread::ActiveCount() const {
  std::lock_guard lock(fMutex);
  return int(fEntries.size());
}

bool TTimerThread::IsTimerThread() const {
  std::lock_guard lock(fMutex);
  return std::this_thread::get_id() == fThreadId;
}

void TTimerThread::BeginPeriod(uint32_t) {
  std::lock_guard lock(fMutex);
  ++fPeriodRequests;
}

void TTimerThread::EndPeriod(uint32_t) {
  std::lock_guard lock(fMutex);
  --fPeriodRequests;
}

int TTimerThread::PeriodRequests() const {
  std::lock_guard lock(fMutex);
  return fPeriodRequests;
}

TTimerThread::TEntry* TTimerThread::Find(int id) {
  for (auto& e : fEntries)
    if (e.Id == id) return &e;
  return nullptr;
}

// Ties are broken by Seq, so timers due together tick in the order they were started.
TTimerThread::TEntry* TTimerThread::Earliest() {
  TEntry* best = nullptr;
  for (auto& e : fEntries)
    if (!best || e.DeadlineNs < best->DeadlineNs ||
        (e.DeadlineNs == best->DeadlineNs && e.Seq < best->Seq))
      best = &e;
  return best;
}

void TTimerThread::Run() {
  // A 1 ns timer slack lets the kernel wake the thread almost exactly at its deadlines.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  std::unique_lock lock(fMutex);
  for (;;) {
    TEntry* e = Earliest();
    if (!e) {
      fChanged.wait(lock);
      continue;
    }
    const int64_t deadline = e->DeadlineNs;
    int64_t now = MonotonicNs();
    // For example, with a deadline at 100 ms and now at 95 ms, the thread waits on the condition
    // variable until 99 ms. Then, less than kFinalSleepNs remains, so it sleeps to 100 ms and runs
    // the tick on the next pass.
    if (deadline - now > kFinalSleepNs) {
      fChanged.wait_until(lock, SteadyAt(deadline - kFinalSleepNs));
      continue;  // re-plan: timers may have come or gone
    }
    if (deadline > now) {
      lock.unlock();
      SleepUntil(deadline);
      lock.lock();
      continue;  // the entry may have been killed meanwhile
    }

    // The entry is copied before unlocking because e points into fEntries, which Start and Kill
    // may reallocate or erase. The shared_ptr keeps the callback alive even if Kill erases the
    // entry mid-tick.
    const int id = e->Id;
    const int64_t period = e->PeriodNs;
    const auto tick = e->Tick;
    const std::string label = e->Label;
    fRunningId = id;
    lock.unlock();
    try {
      const TTickTime due(deadline);
      (*tick)();
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "cantiva: timer %s (%d): exception in its tick: %s\n", label.c_str(),
                   id, ex.what());
    } catch (...) {
      std::fprintf(stderr, "cantiva: timer %s (%d): exception in its tick\n", label.c_str(), id);
    }
    lock.lock();
    fRunningId = 0;
    fTickDone.notify_all();

    // The entry is re-found by id, since it may have moved or been killed. With a 10 ms period,
    // deadline 100 and now 135: next is 110, 25 > 10, so next becomes 130, which is already due
    // and runs at once.
    if (TEntry* again = Find(id)) {
      int64_t next = deadline + period;
      now = MonotonicNs();
      // Late by more than a period: skip the missed deadlines.
      if (now - next > period) next += ((now - next) / period) * period;
      again->DeadlineNs = next;
    }
  }
}

}  // namespace cantiva
