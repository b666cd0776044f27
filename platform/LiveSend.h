#pragma once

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

}  // namespace cantiva
