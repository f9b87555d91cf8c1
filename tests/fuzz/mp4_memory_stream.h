/*
 * Serves a borrowed byte buffer to the MP4 reader through the MP4StreamDesc callbacks, whose
 * handle is the MemoryStream itself, so both the stream and the bytes must outlive any reader
 * using the descriptor. Read, seek and tell share one position. Reads stop at the visible limit,
 * and SetVisible can later raise that limit up to the full size, as more data arriving would.
 */
#pragma once
// An MP4 reader stream over bytes in memory, for tests and fuzzing. It can pose as a
// network stream: not a local file, with an unknown size, and with only the first
// `visible` bytes arrived so far.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mp4/mp4_common.h"

namespace kv::mp4test {

class MemoryStream {
 public:
  MemoryStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size), visible_(size) {}

  void SetVisible(std::size_t visible) { visible_ = std::min(visible, size_); }
  void SetSizeUnknown(bool unknown) { sizeUnknown_ = unknown; }

  MP4StreamDesc Descriptor(bool localFile) {
    MP4StreamDesc d{};
    d.handle = this;
    d.isLocalFile = localFile ? 1 : 0;
    d.open = [](void* handle, void** stream) {
      *stream = handle;
      return 0;
    };
    d.close = [](void*) { return 0; };
    d.read = [](void* s, void* buffer, std::uint32_t* count) {
      auto* self = static_cast<MemoryStream*>(s);
      // When the position is at or past the visible limit, available is 0 and the read returns
      // zero bytes with success.
      std::uint64_t available = self->position_ < self->visible_ ? self->visible_ - self->position_ : 0;
      std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(*count, available));
      if (n) std::memcpy(buffer, self->data_ + self->position_, n);
      self->position_ += n;
      *count = n;
      return 0;
    };
    d.seek = [](void* s, int origin, std::int64_t offset) {
      auto* self = static_cast<MemoryStream*>(s);
      std::int64_t base = origin == MP4_SEEK_CUR ? static_cast<std::int64_t>(self->position_) : 0;
      // This check refuses only a position that would be negative or overflow; seeking past the
      // visible end is allowed and later reads there return nothing.
      if (offset < -base || offset > INT64_MAX - base) return int(MP4_FILE_ERR_SEEK);
      self->position_ = static_cast<std::uint64_t>(base + offset);
      return 0;
    };
    d.tell = [](void* s, std::int64_t* position) {
      *position = static_cast<std::int64_t>(static_cast<MemoryStream*>(s)->position_);
      return 0;
    };
    d.size = [](void* s, std::int64_t* size) {
      auto* self = static_cast<MemoryStream*>(s);
      *size = self->sizeUnknown_ ? -1 : static_cast<std::int64_t>(self->visible_);
      return 0;
    };
    return d;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t visible_;
  bool sizeUnknown_ = false;
  std::uint64_t position_ = 0;
};

}  // namespace kv::mp4test
