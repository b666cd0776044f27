/*
 * Raises threads to SCHED_FIFO scheduling and reports or inspects their scheduling.
 * MakeThreadRealTime first tries the kernel call directly. If that fails, AskRtkit opens a private
 * system D-Bus connection, reads RealtimeKit's limits, lowers RLIMIT_RTTIME to match, and asks for
 * the thread. When both fail, one line goes to stderr, once per process. TRealTimeRequest waits on
 * a helper thread for a thread id to appear, and ThreadsNamed finds threads by name so
 * MakeThreadsRealTime can raise each of them.
 */
#include "platform/RealTime.h"

#include <dbus/dbus.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace cantiva {

namespace {

constexpr const char* kRtkitName = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtkitPath = "/org/freedesktop/RealtimeKit1";
// Bounds each blocking D-Bus call; AskRtkit makes up to three, so a stalled RealtimeKit delays it
// by about 900 ms at most.
constexpr int kDBusTimeoutMs = 300;

// tid is a kernel thread id, so only that thread changes; on failure errno is left as the call set
// it.
bool SetFifo(pid_t tid, int priority) {
  sched_param p{};
  p.sched_priority = priority;
  // Children (helpers the libraries spawn) do not inherit real-time rights.
  return sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0;
}

// A property of RealtimeKit that is a whole number, or fallback.
int64_t RtkitNumber(DBusConnection* bus, const char* property, int64_t fallback) {
  DBusMessage* m = dbus_message_new_method_call(kRtkitName, kRtkitPath,
                                                "org.freedesktop.DBus.Properties", "Get");
  if (!m) return fallback;
  const char* iface = kRtkitName;
  dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &property,
                           DBUS_TYPE_INVALID);
  DBusError err;
  dbus_error_init(&err);
  DBusMessage* r = dbus_connection_send_with_reply_and_block(bus, m, kDBusTimeoutMs, &err);
  dbus_message_unref(m);
  // Only an INT32 or INT64 inside the reply's variant replaces fallback; a missing service, a
  // timeout or another type yields fallback.
  int64_t value = fallback;
  if (r) {
    DBusMessageIter it, var;
    if (dbus_message_iter_init(r, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
      dbus_message_iter_recurse(&it, &var);
      const int type = dbus_message_iter_get_arg_type(&var);
      if (type == DBUS_TYPE_INT32) {
        dbus_int32_t v;
        dbus_message_iter_get_basic(&var, &v);
        value = v;
      } else if (type == DBUS_TYPE_INT64) {
        dbus_int64_t v;
        dbus_message_iter_get_basic(&var, &v);
        value = v;
      }
    }
    dbus_message_unref(r);
  }
  dbus_error_free(&err);
  return value;
}

// RealtimeKit's answer for the thread; error holds why it failed.
bool AskRtkit(pid_t tid, int priority, std::string& error) {
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &err);
  if (!bus) {
    error = err.message ? err.message : "no system bus";
    dbus_error_free(&err);
    return false;
  }
  // The connection is private and closed at the end, and a lost bus must not end the whole
  // process.
  dbus_connection_set_exit_on_disconnect(bus, false);
  // Capped at RealtimeKit's maximum: asking 80 with a maximum of 20 asks 20; an unreadable maximum
  // leaves the priority unchanged.
  priority = int(std::min<int64_t>(priority, RtkitNumber(bus, "MaxRealtimePriority", priority)));
  // RealtimeKit serves only processes whose real-time slice is limited.
  const int64_t rttime = RtkitNumber(bus, "RTTimeUSecMax", 200000);
  rlimit rl{};
  // Both limits drop to RealtimeKit's maximum when unlimited or above it; a lower limit already
  // set is kept. Without an answer, 200000 µs is used.
  if (getrlimit(RLIMIT_RTTIME, &rl) == 0 && (rl.rlim_max == RLIM_INFINITY || int64_t(rl.rlim_max) > rttime)) {
    rl.rlim_cur = rl.rlim_max = rlim_t(rttime);
    setrlimit(RLIMIT_RTTIME, &rl);
  }
  bool ok = false;
  if (DBusMessage* m = dbus_message_new_method_call(kRtkitName, kRtkitPath, kRtkitName,
                                                    "MakeThreadRealtime")) {
    dbus_uint64_t t = dbus_uint64_t(tid);
    // 0 is no real-time priority, so at least 1 is asked.
    dbus_uint32_t p = dbus_uint32_t(std::max(priority, 1));
    dbus_message_append_args(m, DBUS_TYPE_UINT64, &t, DBUS_TYPE_UINT32, &p, DBUS_TYPE_INVALID);
    DBusMessage* r = dbus_connection_send_with_reply_and_block(bus, m, kDBusTimeoutMs, &err);
    dbus_message_unref(m);
    // A null reply (timeout or error reply) leaves ok false, and err then gives the reason.
    if (r) {
      ok = dbus_message_get_type(r) != DBUS_MESSAGE_TYPE_ERROR;
      dbus_message_unref(r);
    }
    if (!ok) error = err.message ? err.message : "refused";
  }
  dbus_error_free(&err);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return ok;
}

// Shared by all threads, so only the first failure prints.
std::atomic<bool> gToldNormal{false};

}  // namespace

pid_t CurrentThreadId() { return pid_t(syscall(SYS_gettid)); }

TRealTimeWay MakeThreadRealTime(pid_t tid, int priority) {
  // A tid of 0 means the calling thread, here and in the functions below.
  if (tid == 0) tid = CurrentThreadId();
  rlimit rl{};
  // The soft limit; 0 when it cannot be read.
  const rlim_t limit = getrlimit(RLIMIT_RTPRIO, &rl) == 0 ? rl.rlim_cur : 0;
  // Without a limit only a privileged process gets it; the attempt tells.
  const int direct = limit > 0 && limit != RLIM_INFINITY ? std::min<int>(priority, int(limit)) : priority;
  if (SetFifo(tid, direct)) return TRealTimeWay::Fifo;
  // Saved before the D-Bus calls can change errno.
  const int fifoErrno = errno;
  std::string why;
  // RealtimeKit gets the priority as asked, not the rlimit-capped one; it applies its own maximum.
  if (AskRtkit(tid, priority, why)) return TRealTimeWay::RealtimeKit;
  if (!gToldNormal.exchange(true))
    std::fprintf(stderr,
                 "cantiva: real-time scheduling is not available (SCHED_FIFO: %s, RLIMIT_RTPRIO %ld; "
                 "RealtimeKit: %s); the step clock and the audio run at normal priority.\n",
                 std::strerror(fifoErrno), long(limit), why.c_str());
  return TRealTimeWay::Normal;
}

void MakeThreadNormal(pid_t tid) {
  if (tid == 0) tid = CurrentThreadId();
  sched_param p{};
  // SCHED_OTHER takes only priority 0; a failure is ignored.
  sched_setscheduler(tid, SCHED_OTHER, &p);
}

const char* RealTimeWayName(TRealTimeWay way) {
  switch (way) {
    case TRealTimeWay::Fifo: return "fifo";
    case TRealTimeWay::RealtimeKit: return "rtkit";
    default: return "normal";
  }
}

std::string ThreadSchedulingText(pid_t tid) {
  if (tid == 0) tid = CurrentThreadId();
  // The reset-on-fork flag comes back ORed into the policy. A failed query stays -1 after masking
  // and reads as "?".
  const int policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
  sched_param p{};
  sched_getparam(tid, &p);
  const char* name = policy == SCHED_FIFO ? "fifo" : policy == SCHED_RR ? "rr" : policy == SCHED_OTHER ? "other" : "?";
  return std::string(name) + " " + std::to_string(p.sched_priority);
}

std::vector<pid_t> ThreadsNamed(const std::string& name) {
  std::vector<pid_t> tids;
  std::error_code ec;
  // With ec, an unreadable directory gives an empty list instead of an exception. Each entry is
  // one thread, named by its tid.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (!std::getline(comm, line) || line != name) continue;
    const std::string id = task.path().filename().string();
    tids.push_back(pid_t(std::strtol(id.c_str(), nullptr, 10)));
  }
  return tids;
}

void TRealTimeRequest::Raise(const std::atomic<pid_t>& tid, int priority) {
  Join();
  // tid is captured by reference and must outlive this thread. It is polled every 1 ms, about one
  // second in all; when no id appears, nothing is raised.
  fThread = std::thread([&tid, priority] {
    for (int i = 0; i < 1000 && tid.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (const pid_t t = tid.load()) MakeThreadRealTime(t, priority);
  });
}

int MakeThreadsRealTime(const std::string& name, int priority) {
  int raised = 0;
  for (pid_t tid : ThreadsNamed(name))
    if (MakeThreadRealTime(tid, priority) != TRealTimeWay::Normal) ++raised;
  return raised;
}

}  // namespace cantiva
