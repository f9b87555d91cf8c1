#pragma once
// The header of an ISO base media box: a 32-bit size and a four-character type, then a
// 64-bit size when the 32-bit one is 1. Every box walker of the program reads its
// headers here: the MP4 reader, the calibration library's search for its metadata
// boxes and the transcoder's movie-box editor. What a walker does with a box, and
// with a size of 0 ("to the end of the parent"), stays its own.
#include <cstddef>
#include <cstdint>

#include "bmff/byte_reader.h"

namespace kv::mp4 {

struct BoxHeader {
  std::uint32_t type = 0;
  std::uint64_t size = 0;       // the whole box, header included; 0: to the end of its parent
  std::uint32_t headerSize = 8; // 8, or 16 with a 64-bit size
};

enum class BoxHeaderRead {
  kOk,
  kNeedMore,  // fewer bytes than the header takes (8, or 16 for a 64-bit size)
  kBadSize,   // a size smaller than the header itself
};

// Reads the header at data, of which `available` bytes are at hand.
inline BoxHeaderRead ReadBoxHeader(const std::uint8_t* data, std::size_t available, BoxHeader* header) {
  if (available < 8) return BoxHeaderRead::kNeedMore;
  header->size = ReadBe32(data);
  header->type = ReadBe32(data + 4);
  header->headerSize = 8;
  if (header->size == 1) {
    header->headerSize = 16;
    if (available < 16) return BoxHeaderRead::kNeedMore;
    header->size = ReadBe64(data + 8);
  }
  if (header->size != 0 && header->size < header->headerSize) return BoxHeaderRead::kBadSize;
  return BoxHeaderRead::kOk;
}

}  // namespace kv::mp4
