#pragma once
// One decoded video picture as the media engine hands it to the renderer: packed
// B, G, R, A bytes (one plane), or YUV 4:2:0 as three planes (I420: Y, U, V) or two
// (NV12: Y, then U and V interleaved). Chroma planes are half the picture's size,
// rounded up. Rows may be longer than the picture (pitch, in bytes, per plane).
#include <cstdint>

#include "render/models/yuv_colour.h"

namespace kv {

enum VideoPixelFormat {
  kPixelsBGRA = 0,
  kPixelsI420 = 1,
  kPixelsNV12 = 2,
};
constexpr int kVideoPixelFormats = 3;

struct VideoPicture {
  int format = kPixelsBGRA;
  int width = 0, height = 0;
  const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int pitches[3] = {0, 0, 0};
  YuvColour colour;  // YUV formats only
};

inline int PlaneCount(int format) { return format == kPixelsI420 ? 3 : format == kPixelsNV12 ? 2 : 1; }
// Width or height of a 4:2:0 chroma plane for a picture side of the given length.
inline int ChromaSide(int side) { return (side + 1) / 2; }
// Bytes per texel of plane index of format.
inline int PlaneTexelBytes(int format, int plane) {
  return format == kPixelsBGRA ? 4 : (format == kPixelsNV12 && plane == 1) ? 2 : 1;
}

}  // namespace kv
