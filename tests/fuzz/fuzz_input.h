#pragma once
// Fuzz input as a read-only stream, for readers that take a FILE*.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kv::fuzz {

class InputStream {
 public:
  InputStream(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {
    // fmemopen refuses an empty buffer; one byte more that the stream never shows.
    bytes_.push_back(0);
    file_ = size ? fmemopen(bytes_.data(), size, "rb") : nullptr;
  }
  ~InputStream() {
    if (file_) std::fclose(file_);
  }
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::FILE* file_ = nullptr;
};

}  // namespace kv::fuzz
