#pragma once
// Bounded big-endian reading of a box payload held in memory. Reads past the end
// return 0 and set a sticky failure flag, so a parser checks `ok()` once at the end.
#include <cstddef>
#include <cstdint>

namespace kv::mp4 {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t size() const { return size_; }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return pos_ <= size_ ? size_ - pos_ : 0; }
  const std::uint8_t* current() const { return data_ + pos_; }
  bool ok() const { return ok_; }

  // True when n more bytes are present (without failing).
  bool Has(std::uint64_t n) const { return n <= remaining(); }

  std::uint8_t U8() { return Take(1) ? data_[pos_ - 1] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Be(2)); }
  std::uint32_t U24() { return static_cast<std::uint32_t>(Be(3)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Be(4)); }
  std::uint64_t U64() { return Be(8); }
  // Version 1 boxes use 64-bit fields where version 0 ones use 32-bit fields.
  std::uint64_t UVar(bool wide) { return wide ? U64() : U32(); }

  bool Skip(std::uint64_t n) { return Take(n); }
  // A pointer to the next n bytes (null when fewer remain), then skips them.
  const std::uint8_t* Bytes(std::uint64_t n) {
    if (!Take(n)) return nullptr;
    return data_ + pos_ - static_cast<std::size_t>(n);
  }

 private:
  bool Take(std::uint64_t n) {
    if (!ok_ || n > remaining()) {
      ok_ = false;
      return false;
    }
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  std::uint64_t Be(int n) {
    if (!Take(static_cast<std::uint64_t>(n))) return 0;
    std::uint64_t v = 0;
    for (int i = n; i > 0; --i) v = (v << 8) | data_[pos_ - static_cast<std::size_t>(i)];
    return v;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

inline std::uint32_t ReadBe32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

inline std::uint64_t ReadBe64(const std::uint8_t* p) {
  return (std::uint64_t(ReadBe32(p)) << 32) | ReadBe32(p + 4);
}

}  // namespace kv::mp4
