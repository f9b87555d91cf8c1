/*
 * SparseOutput keeps written data as a map of extents from file offset to bytes, with one
 * read/write position and a high-water size shared by both callback sets. Callbacks() gives the
 * writer's view and Stream() gives a reader's view of the same object. Each write first erases the
 * range it covers and then stores its bytes only if they are not all zero, so a range of zeros
 * costs nothing. Reads zero-fill the request and copy in any overlapping extents, which makes
 * unstored ranges read back as zeros.
 */
#pragma once
// Writer outputs for tests: a file through the library's buffered stream, and a sparse
// output that keeps only non-zero data, so that files beyond 4 GiB cost no disk.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_muxer.h"
#include "tests/mp4/box_builder.h"

namespace kv::mp4test {

// The handle passed to every callback is the SparseOutput itself, so the object must outlive the
// muxer or reader that uses it.
class SparseOutput {
 public:
  MP4OutputCallbacks Callbacks() {
    MP4OutputCallbacks c{};
    c.write = [](void* h, const void* data, std::uint32_t* count) { return Self(h)->Write(data, *count); };
    c.read = [](void* h, void* data, std::uint32_t* count) { return Self(h)->Read(data, *count); };
    c.seek = [](void* h, int origin, std::int64_t offset) {
      auto* self = Self(h);
      // Any origin other than MP4_SEEK_CUR counts from offset 0; seeking never changes size_.
      self->position_ = (origin == MP4_SEEK_CUR ? self->position_ : 0) + static_cast<std::uint64_t>(offset);
      return 0;
    };
    c.tell = [](void* h, std::int64_t* position) {
      *position = static_cast<std::int64_t>(Self(h)->position_);
      return 0;
    };
    c.flush = [](void*) { return 0; };
    return c;
  }

  // A reader stream over what was written.
  MP4StreamDesc Stream() {
    MP4StreamDesc d{};
    d.handle = this;
    d.isLocalFile = 1;
    // Opening hands back the object itself as the stream and rewinds to 0, so a reader starts at
    // the front no matter where the writer stopped.
    d.open = [](void* h, void** s) {
      *s = h;
      Self(h)->position_ = 0;
      return 0;
    };
    d.close = [](void*) { return 0; };
    d.read = [](void* h, void* data, std::uint32_t* count) {
      auto* self = Self(h);
      // The count is cut to the bytes left before size_, so a read at or past the end reports 0
      // bytes rather than zeros beyond the file.
      std::uint64_t left = self->size_ > self->position_ ? self->size_ - self->position_ : 0;
      *count = static_cast<std::uint32_t>(std::min<std::uint64_t>(*count, left));
      return self->Read(data, *count);
    };
    d.seek = [](void* h, int origin, std::int64_t offset) {
      auto* self = Self(h);
      self->position_ = (origin == MP4_SEEK_CUR ? self->position_ : 0) + static_cast<std::uint64_t>(offset);
      return 0;
    };
    d.tell = [](void* h, std::int64_t* p) {
      *p = static_cast<std::int64_t>(Self(h)->position_);
      return 0;
    };
    d.size = [](void* h, std::int64_t* s) {
      *s = static_cast<std::int64_t>(Self(h)->size_);
      return 0;
    };
    return d;
  }

  std::uint64_t size() const { return size_; }
  // Sums the lengths of the kept extents; runs of zeros add nothing, so a file made of zero
  // samples stores little more than its boxes.
  std::uint64_t storedBytes() const {
    std::uint64_t n = 0;
    for (const auto& e : extents_) n += e.second.size();
    return n;
  }
  // Reads n bytes at a given offset and restores position_ afterwards, so a check in the middle of
  // a read does not disturb the stream; gaps come back as zeros.
  Bytes Range(std::uint64_t at, std::size_t n) {
    Bytes out(n);
    std::uint64_t saved = position_;
    position_ = at;
    Read(out.data(), static_cast<std::uint32_t>(n));
    position_ = saved;
    return out;
  }

 private:
  static SparseOutput* Self(void* h) { return static_cast<SparseOutput*>(h); }

  // The first byte must be zero, and comparing the span with itself shifted by one byte shows
  // every byte equals the next; an empty span counts as not all zero.
  static bool AllZero(const std::uint8_t* p, std::size_t n) { return n > 0 && p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0; }

  int Write(const void* data, std::uint32_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Drop what this write covers, then keep its bytes unless they are all zero.
    Erase(position_, count);
    // The new extent is keyed by its start offset; Erase has already removed any overlap, so
    // extents never overlap.
    if (!AllZero(bytes, count)) extents_[position_] = Bytes(bytes, bytes + count);
    position_ += count;
    // size_ only grows, to the furthest byte written; rewriting earlier bytes, as the header patch
    // does, leaves it alone.
    size_ = std::max(size_, position_);
    return 0;
  }

  // Removes [at, at + n) from the map and keeps the parts of cut extents that lie outside it, e.g.
  // an extent of 50 bytes at 100 with Erase(120, 10) leaves 20 bytes at 100 and 20 bytes at 130.
  void Erase(std::uint64_t at, std::uint64_t n) {
    std::uint64_t end = at + n;
    auto it = extents_.lower_bound(at);
    // The extent just before at may start earlier and still reach into the range, so the scan
    // starts one step back.
    if (it != extents_.begin()) --it;
    while (it != extents_.end() && it->first < end) {
      std::uint64_t start = it->first, stop = it->first + it->second.size();
      // Extents ending at or before at are outside the range and are kept whole.
      if (stop <= at) {
        ++it;
        continue;
      }
      Bytes bytes = std::move(it->second);
      it = extents_.erase(it);
      if (start < at) extents_[start] = Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at - start));
      if (stop > end) extents_[end] = Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(end - start), bytes.end());
    }
  }

  // Zero-fills the whole request first, so parts no extent covers read as zeros, then copies each
  // overlapping extent's share.
  int Read(void* data, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(data);
    std::memset(out, 0, count);
    std::uint64_t end = position_ + count;
    // upper_bound followed by a step back finds the last extent starting at or before position_,
    // the first one that can overlap the request.
    auto it = extents_.upper_bound(position_);
    if (it != extents_.begin()) --it;
    for (; it != extents_.end() && it->first < end; ++it) {
      std::uint64_t start = std::max(it->first, position_);
      std::uint64_t stop = std::min(it->first + it->second.size(), end);
      if (start < stop) std::memcpy(out + (start - position_), it->second.data() + (start - it->first), stop - start);
    }
    // The position advances by the full count, whether or not any extent was found.
    position_ = end;
    return 0;
  }

  std::map<std::uint64_t, Bytes> extents_;
  std::uint64_t position_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace kv::mp4test
