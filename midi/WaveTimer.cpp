/*
 * Drives one event on the shared TTimerThread. The setters change fields under fLock and call
 * StartTimer or EndTimer. Each BeginPeriod is paired with an EndPeriod for the resolution the
 * event started with. EndTimer releases the lock while killing the event so a tick in progress can
 * finish; Restart loops because another thread may start an event during that gap.
 */
#include "midi/WaveTimer.h"

namespace cantiva {

TMultimediaTimer::TMultimediaTimer(std::string name) : fName(std::move(name)) {}

// Kills the event while fName, fLock and the fields the tick reads still exist.
TMultimediaTimer::~TMultimediaTimer() { SetEnabled(false); }

bool TMultimediaTimer::Enabled() const {
  std::lock_guard lock(fLock);
  return fEnabled;
}

uint16_t TMultimediaTimer::Interval() const {
  std::lock_guard lock(fLock);
  return fInterval;
}

uint16_t TMultimediaTimer::Resolution() const {
  std::lock_guard lock(fLock);
  return fResolution;
}

int TMultimediaTimer::TimerID() const {
  std::lock_guard lock(fLock);
  return fTimerID;
}

void TMultimediaTimer::SetEnabled(bool Value) {
  std::unique_lock lock(fLock);
  if (Value == fEnabled) return;
  fEnabled = Value;
  if (Value)
    StartTimer(lock);
  else
    EndTimer(lock);
}

void TMultimediaTimer::SetInterval(uint16_t Value) {
  std::unique_lock lock(fLock);
  if (Value == fInterval) return;
  if (fEnabled) EndTimer(lock);
  fInterval = Value;
  Restart(lock);
}

void TMultimediaTimer::SetResolution(uint16_t Value) {
  std::unique_lock lock(fLock);
  if (Value == fResolution) return;
  if (fEnabled) EndTimer(lock);
  fResolution = Value;
  Restart(lock);
}

void TMultimediaTimer::Restart(std::unique_lock<std::mutex>& lock) {
  if (!fEnabled) return;
  // Another thread may have started an event with the old values while
  // EndTimer waited unlocked: end that one too.
  while (fTimerID != 0) EndTimer(lock);
  if (fEnabled) StartTimer(lock);
}

void TMultimediaTimer::BeginLoading() {
  std::lock_guard lock(fLock);
  fLoading = true;
}

void TMultimediaTimer::Loaded() {
  std::unique_lock lock(fLock);
  fLoading = false;
  if (fEnabled) StartTimer(lock);
}

// Does nothing while loading or while an event runs. Example: Resolution 100 and Interval 50 store
// Interval 100. A failed Start clears fEnabled and undoes the BeginPeriod.
void TMultimediaTimer::StartTimer(std::unique_lock<std::mutex>&) {
  if (fLoading || fTimerID != 0) return;
  const TTimerCaps caps = TimerCaps();
  if (fResolution < caps.PeriodMin) fResolution = uint16_t(caps.PeriodMin);
  if (fResolution > caps.PeriodMax) fResolution = uint16_t(caps.PeriodMax);
  if (fInterval < fResolution) fInterval = fResolution;
  if (fInterval == 0) return;
  auto& thread = TTimerThread::Instance();
  thread.BeginPeriod(fResolution);
  fTimerID = thread.Start(fInterval, [this] { FireTimer(); }, fName);
  fEnabled = fTimerID != 0;
  if (fTimerID != 0)
    fRequestedResolution = fResolution;
  else
    thread.EndPeriod(fResolution);
}

// fTimerID is cleared before unlocking, so a StartTimer on another thread may start a fresh event.
// The copied resolution keeps EndPeriod matched to its BeginPeriod even if fResolution changes
// meanwhile.
void TMultimediaTimer::EndTimer(std::unique_lock<std::mutex>& lock) {
  if (fTimerID == 0) return;
  const int id = fTimerID;
  const uint16_t resolution = fRequestedResolution;
  fTimerID = 0;
  auto& thread = TTimerThread::Instance();
  lock.unlock();  // the wait for a tick in progress must not hold the lock
  thread.Kill(id);
  thread.EndPeriod(resolution);
  lock.lock();
}

void TMultimediaTimer::FireTimer() {
  if (OnTimer) OnTimer(this);
}

}  // namespace cantiva
