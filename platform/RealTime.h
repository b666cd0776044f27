#pragma once
#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace cantiva {

// How a thread came to real-time scheduling, if it did.
enum class TRealTimeWay { Normal, Fifo, RealtimeKit };

// Priorities asked for (SCHED_FIFO): the audio callback above the step clock.
inline constexpr int kAudioThreadPriority = 18;
inline constexpr int kTimerThreadPriority = 16;

// Asks SCHED_FIFO at priority for thread tid of this process (0: the calling
// thread): directly when RLIMIT_RTPRIO or the process's privileges allow it,
// capped to the limit; else from RealtimeKit over the system D-Bus, capped to
// its maximum. When neither works the thread runs normally and stderr says so
// once for the whole program. Never throws; may block on D-Bus for a moment.
TRealTimeWay MakeThreadRealTime(pid_t tid, int priority);
// The threads of this process whose name (comm) is name.
std::vector<pid_t> ThreadsNamed(const std::string& name);
// MakeThreadRealTime for each of them; returns how many got it.
int MakeThreadsRealTime(const std::string& name, int priority);
// Back to normal scheduling (the timing benchmark compares both ways).
void MakeThreadNormal(pid_t tid);
// The kernel's id of the calling thread.
pid_t CurrentThreadId();
// Asks real-time scheduling for an audio thread from a thread of its own, so
// the audio thread never waits on D-Bus. Raise takes a thread id, or waits
// (up to a second) for the audio thread to publish its own in tid. The
// destructor waits for a request still running.
class TRealTimeRequest {
public:
  TRealTimeRequest() = default;
  ~TRealTimeRequest() { Join(); }
  TRealTimeRequest(const TRealTimeRequest&) = delete;
  TRealTimeRequest& operator=(const TRealTimeRequest&) = delete;
  void Raise(const std::atomic<pid_t>& tid, int priority);
  void Join() {
    if (fThread.joinable()) fThread.join();
  }

private:
  std::thread fThread;
};

// "normal", "fifo" or "rtkit".
const char* RealTimeWayName(TRealTimeWay way);
// The scheduling the thread runs with now, as "<policy> <priority>".
std::string ThreadSchedulingText(pid_t tid);

}  // namespace cantiva
