/*
 * Reads the steady clock in milliseconds and counts time from a reading taken at static
 * initialization.
 */
#include "platform/core/clock.h"

#include <chrono>

namespace kv {

std::uint64_t TickCountMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
const std::uint64_t g_startTick = TickCountMs();
}

std::uint64_t MillisecondsSinceStart() { return TickCountMs() - g_startTick; }

}  // namespace kv
