#pragma once
// A picture the CPU drawer reads: packed B, G, R, A bytes (one plane), or YUV 4:2:0
// as three planes (I420: Y, U, V) or two (NV12: Y, then U and V interleaved), with
// the chroma planes half the picture's size rounded up and rows pitch bytes apart.
// The same forms the media engine hands the OpenGL renderer.
#include <cstdint>

#include "render/models/yuv_colour.h"

namespace kv {

enum class SourcePixels { kBGRA, kI420, kNV12 };

struct SourcePicture {
  SourcePixels format = SourcePixels::kBGRA;
  int width = 0, height = 0;
  const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int pitches[3] = {0, 0, 0};
  YuvColour colour;  // YUV formats only
};

// True when the picture has a size, the planes its format needs, and rows at least
// as long as the picture's.
bool SourcePictureUsable(const SourcePicture& picture);

}  // namespace kv
