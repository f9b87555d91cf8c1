#pragma once
#include <cstdint>

namespace kv {

// Milliseconds on a monotonic clock; stands in for the millisecond tick counter.
// Only differences between two readings mean anything.
std::uint64_t TickCountMs();

}  // namespace kv
