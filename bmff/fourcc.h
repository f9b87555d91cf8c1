#pragma once
// Four-character codes the library knows, as big-endian numbers.
#include <cstdint>

namespace kv::mp4 {

constexpr std::uint32_t Fourcc(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// Text form of a code, for logs and the command-line tool.
inline void FourccText(std::uint32_t code, char out[5]) {
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    out[i] = (c >= 32 && c < 127) ? c : '?';
  }
  out[4] = 0;
}

}  // namespace kv::mp4
