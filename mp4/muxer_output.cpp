/*
 * Wraps the caller's write, read and seek callbacks on the muxer's output handle so the rest of
 * the writer can pass size_t lengths and 64-bit positions. Transfers are split into calls of at
 * most 2^30 bytes, and a call that moves fewer bytes than asked stops with an error instead of
 * retrying.
 */
#include "mp4/muxer_output.h"

#include <algorithm>

namespace kv::mp4 {

namespace {
constexpr std::size_t kMaxCall = 1u << 30;  // bytes per callback call
}

int OutputWrite(MP4Muxer& muxer, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // The min keeps count at or below 2^30, so the cast to the callback's 32-bit count cannot
    // truncate.
    std::uint32_t count = static_cast<std::uint32_t>(std::min(size, kMaxCall));
    std::uint32_t asked = count;
    int result = muxer.callbacks.write(muxer.output, bytes, &count);
    if (result != 0) return result;
    if (count != asked) return MP4_FILE_ERR_WRITE;
    bytes += count;
    size -= count;
  }
  return 0;
}

int OutputRead(MP4Muxer& muxer, void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    std::uint32_t count = static_cast<std::uint32_t>(std::min(size, kMaxCall));
    std::uint32_t asked = count;
    int result = muxer.callbacks.read(muxer.output, bytes, &count);
    if (result != 0) return result;
    if (count != asked) return MP4_FILE_ERR_READ;
    bytes += count;
    size -= count;
  }
  return 0;
}

int OutputSeek(MP4Muxer& muxer, std::uint64_t position) {
  // A position above INT64_MAX would turn negative in the callback's signed offset, so it is
  // refused.
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return MP4_FILE_ERR_SEEK;
  return muxer.callbacks.seek(muxer.output, MP4_SEEK_SET, static_cast<std::int64_t>(position));
}

}  // namespace kv::mp4
