#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/TimerThread.h"

namespace cantiva {

// A periodic timer raising OnTimer every Interval ms on the timer
// thread (platform/TimerThread.h), never on the UI thread.
//
// Starting clamps Resolution to TimerCaps (1 to 1000000 ms) and raises
// Interval to at least Resolution; both clamps change the stored values.
// Changing Interval or Resolution of a running timer restarts it (the first
// tick one new period later); writing an equal value does nothing.
//
// Whether ending waits for a tick in progress:
// disabling, changing or destroying the timer from inside its own tick (or
// any tick) returns at once; from another thread it waits until a tick of
// this timer in progress has finished, so after it returns the handler no
// longer runs. Never do that while holding a lock the handler takes.
//
// A small internal lock keeps the fields race-free when the UI thread and
// other timers' handlers write them; it is never held while waiting for a
// tick or while OnTimer runs. Assign OnTimer while the timer is stopped.
// A class that overrides FireTimer disables the timer in its own destructor.
class TMultimediaTimer {
public:
  explicit TMultimediaTimer(std::string name = {});
  virtual ~TMultimediaTimer();  // Enabled false first
  TMultimediaTimer(const TMultimediaTimer&) = delete;
  TMultimediaTimer& operator=(const TMultimediaTimer&) = delete;

  bool Enabled() const;
  void SetEnabled(bool Value);
  uint16_t Interval() const;
  void SetInterval(uint16_t Value);
  uint16_t Resolution() const;
  void SetResolution(uint16_t Value);
  int TimerID() const;
  static TTimerCaps TimerCaps() { return TTimerThread::Caps(); }
  const std::string& Name() const { return fName; }

  // The component's loading state: while loading, property writes only store
  // their values; Loaded starts the timer when Enabled was set true.
  void BeginLoading();
  void Loaded();

  std::function<void(TMultimediaTimer* Sender)> OnTimer;
  // Free for the handlers (the step state machines keep their step here).
  std::atomic<int> Tag{0};

protected:
  // Raises OnTimer with this timer as sender when a handler is assigned.
  virtual void FireTimer();

private:
  void StartTimer(std::unique_lock<std::mutex>& lock);
  void EndTimer(std::unique_lock<std::mutex>& lock);
  void Restart(std::unique_lock<std::mutex>& lock);

  const std::string fName;
  mutable std::mutex fLock;
  int fTimerID = 0;
  bool fEnabled = false;
  uint16_t fInterval = 1000;
  uint16_t fResolution = 100;
  uint16_t fRequestedResolution = 0;  // BeginPeriod of the running event
  bool fLoading = false;
};

}  // namespace cantiva
