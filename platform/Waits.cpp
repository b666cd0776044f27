/*
 * Sleeps in half-millisecond slices until strictly more than the given milliseconds have passed on
 * the steady clock.
 */
#include "platform/Waits.h"

#include <chrono>
#include <thread>

namespace cantiva {

void TSteadyWaits::Wait(unsigned ms) {
  using namespace std::chrono;
  const auto start = steady_clock::now();
  const auto limit = milliseconds(ms);
  while (steady_clock::now() - start <= limit) std::this_thread::sleep_for(microseconds(500));
}

}  // namespace cantiva
