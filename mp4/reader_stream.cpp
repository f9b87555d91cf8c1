#include "mp4/reader_stream.h"

#include <algorithm>
#include <cstdint>

namespace kv::mp4 {

namespace {

// Reading in steps that start small and double up to 1 MiB.
constexpr std::uint32_t kFirstReadStep = 64u << 10;
constexpr std::uint32_t kLargestReadStep = 1u << 20;

// Reads until `count` bytes arrived or the stream returned none.
int ReadSome(MP4Spliter& reader, std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) {
  *got = 0;
  while (*got < count) {
    std::uint32_t n = count - *got;
    int result = reader.stream.read(reader.streamHandle, buffer + *got, &n);
    if (result != 0) return result;
    if (n == 0 || n > count - *got) break;
    *got += n;
  }
  return 0;
}

}  // namespace

int StreamReadExact(MP4Spliter& reader, void* buffer, std::uint32_t count) {
  std::uint32_t got = 0;
  int result = ReadSome(reader, static_cast<std::uint8_t*>(buffer), count, &got);
  if (result != 0) return result;
  return got == count ? 0 : MP4_ERR_STREAM_END;
}

int StreamReadUpTo(MP4Spliter& reader, std::uint64_t count, std::vector<std::uint8_t>& out) {
  out.clear();
  std::uint32_t stepLimit = kFirstReadStep;
  while (out.size() < count) {
    std::uint32_t step = static_cast<std::uint32_t>(std::min<std::uint64_t>(stepLimit, count - out.size()));
    stepLimit = std::min(stepLimit * 2, kLargestReadStep);
    std::size_t start = out.size();
    out.resize(start + step);
    std::uint32_t got = 0;
    int result = ReadSome(reader, out.data() + start, step, &got);
    out.resize(start + got);
    if (result != 0) return result;
    if (got < step) break;
  }
  return 0;
}

int StreamSeekTo(MP4Spliter& reader, std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return MP4_ERR_STREAM_END;
  return reader.stream.seek(reader.streamHandle, MP4_SEEK_SET, static_cast<std::int64_t>(position));
}

int StreamTell(MP4Spliter& reader, std::uint64_t* position) {
  std::int64_t value = 0;
  int result = reader.stream.tell(reader.streamHandle, &value);
  if (result != 0) return result;
  if (value < 0) return MP4_ERR_STREAM_END;
  *position = static_cast<std::uint64_t>(value);
  return 0;
}

}  // namespace kv::mp4
