/*
 * Builds big-endian binary data in a growing vector: the scalar writers append fixed-width values,
 * most significant byte first. A box is written in three steps: BeginBox or BeginFullBox writes a
 * zero size and returns the box's start offset, then the content is appended, then EndBox is
 * called with that offset and patches the real size in. Boxes nest by keeping each start offset
 * and ending inner boxes before outer ones. WriteBe32 and WriteBe64 store into memory the caller
 * already has instead of appending.
 */
#pragma once
// Big-endian building of boxes in memory.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::mp4 {

class ByteWriter {
 public:
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

  // Only the low bits that fit are kept, so U8(0x1FF) appends 0xFF and U16(0x12345) appends 23 45.
  void U8(std::uint32_t v) { bytes_.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) { Be(v, 2); }
  void U24(std::uint32_t v) { Be(v, 3); }
  void U32(std::uint32_t v) { Be(v, 4); }
  void U64(std::uint64_t v) { Be(v, 8); }
  void Zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void Bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }
  void Append(const ByteWriter& other) { Bytes(other.bytes_.data(), other.bytes_.size()); }

  // Starts a box: a size placeholder and the type. EndBox fills in the size.
  std::size_t BeginBox(std::uint32_t type) {
    std::size_t start = bytes_.size();
    U32(0);
    U32(type);
    return start;
  }
  // A full box: header, version and flags.
  std::size_t BeginFullBox(std::uint32_t type, std::uint32_t version, std::uint32_t flags) {
    std::size_t start = BeginBox(type);
    U32((version << 24) | (flags & 0xFFFFFF));
    return start;
  }
  // The size runs from the box's first header byte to the current end, so an empty plain box gets
  // 8 and an empty full box gets 12; the cast keeps only the low 32 bits of larger sizes.
  void EndBox(std::size_t start) { Patch32(start, static_cast<std::uint32_t>(bytes_.size() - start)); }

  // There is no bounds check here: at + 4 must not pass the end of bytes_.
  void Patch32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }

 private:
  // Shifts out the n lowest bytes from the highest down; for example, v = 0x0102 with n = 3
  // appends 00 01 02.
  void Be(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  std::vector<std::uint8_t> bytes_;
};

inline void WriteBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

inline void WriteBe64(std::uint8_t* p, std::uint64_t v) {
  WriteBe32(p, static_cast<std::uint32_t>(v >> 32));
  WriteBe32(p + 4, static_cast<std::uint32_t>(v));
}

}  // namespace kv::mp4
