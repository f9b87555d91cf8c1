#pragma once
#include <cstdint>

namespace kv {

// Milliseconds on a monotonic clock; stands in for the millisecond tick counter.
// Only differences between two readings mean anything.
std::uint64_t TickCountMs();

// Milliseconds since the program started (since its static data was set up).
std::uint64_t MillisecondsSinceStart();

}  // namespace kv
