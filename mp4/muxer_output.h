#pragma once
// The writer's use of the caller's output callbacks.
#include <cstddef>
#include <cstdint>

#include "mp4/muxer_types.h"

namespace kv::mp4 {

// Writes all bytes; a callback failure is returned as it is, a short write as 4103.
int OutputWrite(MP4Muxer& muxer, const void* data, std::size_t size);
// Reads exactly `size` bytes back; a short read is 4102.
int OutputRead(MP4Muxer& muxer, void* data, std::size_t size);
int OutputSeek(MP4Muxer& muxer, std::uint64_t position);

}  // namespace kv::mp4
