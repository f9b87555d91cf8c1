#pragma once
// The reader's use of the caller's stream callbacks.
#include <cstdint>
#include <vector>

#include "mp4/reader_types.h"

namespace kv::mp4 {

// Reads exactly `count` bytes: 0, the callback's code, or 0x1005 when the data ends first.
int StreamReadExact(MP4Spliter& reader, void* buffer, std::uint32_t count);

// Reads up to `count` bytes into `out`, growing it as the data arrives (never by more
// than 1 MiB ahead of what was read), so a forged size cannot allocate what the
// stream does not hold. `out` ends up with the bytes read.
int StreamReadUpTo(MP4Spliter& reader, std::uint64_t count, std::vector<std::uint8_t>& out);

int StreamSeekTo(MP4Spliter& reader, std::uint64_t position);
int StreamTell(MP4Spliter& reader, std::uint64_t* position);

}  // namespace kv::mp4
