#pragma once
#include <cstdint>

namespace cantiva {

// While one is alive on a thread, the MIDI messages that thread sends are
// live playing (a key pressed this moment): a device may play them as soon
// as it can instead of on its time-stamped schedule, which the step clock
// needs for an even beat but a player hears as a delay.
class TLiveSend {
public:
  TLiveSend() noexcept { ++tDepth; }
  ~TLiveSend() { --tDepth; }
  TLiveSend(const TLiveSend&) = delete;
  TLiveSend& operator=(const TLiveSend&) = delete;
  static bool Active() noexcept { return tDepth > 0; }

private:
  static inline thread_local int tDepth = 0;
};

// While one is alive on a thread, the messages that thread sends are due at
// the given steady-clock time (ns) rather than when they are sent: a timer
// tick sends at its deadline, so a tick that runs late still sounds on its
// step when the device plays by time stamps. Live sending goes first.
class TSendAt {
public:
  explicit TSendAt(int64_t steadyNs) noexcept : fPrevious(tAt) { tAt = steadyNs; }
  ~TSendAt() { tAt = fPrevious; }
  TSendAt(const TSendAt&) = delete;
  TSendAt& operator=(const TSendAt&) = delete;
  // The time of the innermost scope; 0 outside any.
  static int64_t Time() noexcept { return tAt; }

private:
  const int64_t fPrevious;
  static inline thread_local int64_t tAt = 0;
};

}  // namespace cantiva
