#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/RealTime.h"

namespace cantiva {

// Periods the timer thread accepts, in milliseconds (timeGetDevCaps).
struct TTimerCaps {
  uint32_t PeriodMin = 0;
  uint32_t PeriodMax = 0;
};

// Our layer in place of timeSetEvent, timeKillEvent, timeBeginPeriod and
// timeGetDevCaps: ONE thread serves every periodic timer of the program.
//
// - Deadlines are absolute on CLOCK_MONOTONIC. The first tick comes one period
//   after Start; each next deadline is the previous deadline plus the period,
//   so the ticks do not drift. A tick that comes more than a period late
//   skips the deadlines it missed (no burst of catch-up ticks); one late by
//   less than a period still runs at once.
// - Ticks of all timers run on this one thread, in deadline order (equal
//   deadlines in start order). A tick that runs long delays the others.
// - The thread waits on a condition variable until 1 ms before the next
//   deadline (so Start and Kill can wake it) and sleeps the last stretch with
//   clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME); its timer slack is 1 ns.
// - Kill from inside any tick (on the timer thread) does not wait: the tick
//   in progress finishes, the killed timer ticks no more. Kill from another
//   thread waits until a tick of that timer in progress has finished, so
//   after Kill returns the tick's callback no longer runs and its captures
//   may be destroyed. Consequence for callers: never Kill (disable or change
//   a TMultimediaTimer) while holding a lock that the timer's handler takes.
// - An exception thrown by a tick is caught on the timer thread and written
//   to stderr; the timer keeps running.
// - The thread asks for real-time scheduling when it starts (RealTime.h).
// - Periods: 1 ms to 1000000 ms (Caps). BeginPeriod/EndPeriod only count the
//   requests; sleeping to absolute deadlines needs no resolution setting.
class TTimerThread {
public:
  using TTick = std::function<void()>;

  // The program's one timer thread, started on first use and kept until the
  // process ends.
  static TTimerThread& Instance();
  static TTimerCaps Caps() { return {1, 1000000}; }

  // A periodic timer; returns its id (1 or above), 0 when the period is
  // outside Caps (timeSetEvent's failure).
  int Start(uint32_t periodMs, TTick tick, std::string label = {});
  // Ends the timer (see above); an unknown or ended id does nothing.
  void Kill(int id);
  bool IsActive(int id) const;
  int ActiveCount() const;
  bool IsTimerThread() const;

  void BeginPeriod(uint32_t ms);
  void EndPeriod(uint32_t ms);
  int PeriodRequests() const;  // BeginPeriod calls not yet matched

  // How the thread is scheduled; SetRealTime(false) makes it normal, true
  // asks for real-time scheduling again (the timing benchmark compares both).
  TRealTimeWay RealTimeWay() const;
  TRealTimeWay SetRealTime(bool on);

  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

private:
  TTimerThread();
  ~TTimerThread() = delete;  // lives until the process ends

  struct TEntry {
    int Id = 0;
    uint64_t Seq = 0;
    int64_t PeriodNs = 0;
    int64_t DeadlineNs = 0;  // CLOCK_MONOTONIC
    std::shared_ptr<TTick> Tick;
    std::string Label;
  };

  void Run();
  TEntry* Find(int id);
  TEntry* Earliest();

  mutable std::mutex fMutex;
  std::condition_variable fChanged;   // entries changed: the thread re-plans
  std::condition_variable fTickDone;  // a tick ended: Kill may return
  std::vector<TEntry> fEntries;
  int fNextId = 1;
  uint64_t fNextSeq = 0;
  int fRunningId = 0;  // timer whose tick is in progress, 0 when none
  int fPeriodRequests = 0;
  std::thread::id fThreadId;
  pid_t fTid = 0;
  TRealTimeWay fRealTime = TRealTimeWay::Normal;
  std::thread fThread;
};

}  // namespace cantiva
