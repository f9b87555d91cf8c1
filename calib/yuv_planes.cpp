/*
 * Sizes one zero-filled buffer and splits it into the luma plane followed directly by the two
 * chroma planes, and can later shrink 4:2:2 or 4:4:4 chroma to 4:2:0 inside that same buffer.
 * Allocate sets the plane pointers and layout that ConvertToI420 rewrites, so it must come first;
 * a conversion without a buffer does nothing.
 */
#include "calib/yuv_planes.h"

#include <cstring>

namespace kv {
namespace {

// Odd sizes round up: a 5 x 3 I420 picture has 3 x 2 chroma planes.
void ChromaSize(int width, int height, ChromaLayout layout, int* cw, int* ch) {
  *cw = layout == ChromaLayout::I444 ? width : (width + 1) / 2;
  *ch = layout == ChromaLayout::I420 ? (height + 1) / 2 : height;
}

}  // namespace

std::size_t OwnedYuvImage::BytesFor(int width, int height, ChromaLayout layout) {
  if (width <= 0 || height <= 0) return 0;
  int cw, ch;
  ChromaSize(width, height, layout, &cw, &ch);
  // For that 5 x 3 I420 picture: 15 + 2 x 6 = 27 bytes; a zero or negative size gives 0, which
  // Allocate treats as failure.
  return static_cast<std::size_t>(width) * height + 2 * static_cast<std::size_t>(cw) * ch;
}

bool OwnedYuvImage::Allocate(int width, int height, ChromaLayout layout) {
  // Cleared first so that a failure below leaves an empty picture with no stale plane pointers.
  buffer_.reset();
  planes_ = YuvPlanes();
  bytes_ = BytesFor(width, height, layout);
  if (bytes_ == 0) return false;
  buffer_.reset(static_cast<std::uint8_t*>(std::calloc(bytes_, 1)));
  if (!buffer_) {
    bytes_ = 0;
    return false;
  }
  layout_ = layout;
  int cw, ch;
  ChromaSize(width, height, layout, &cw, &ch);
  std::uint8_t* p = buffer_.get();
  planes_.plane[0] = p;
  planes_.plane[1] = p + static_cast<std::size_t>(width) * height;
  planes_.plane[2] = planes_.plane[1] + static_cast<std::size_t>(cw) * ch;
  planes_.stride[0] = planes_.width[0] = width;
  planes_.height[0] = height;
  for (int i = 1; i < 3; ++i) {
    planes_.stride[i] = planes_.width[i] = cw;
    planes_.height[i] = ch;
  }
  return true;
}

void OwnedYuvImage::ConvertToI420() {
  if (!buffer_ || layout_ == ChromaLayout::I420) return;
  const int cw = (planes_.width[0] + 1) / 2, ch = (planes_.height[0] + 1) / 2;
  // For I444 with a 5 x 3 luma plane, columns 0, 2 and 4 of rows 0 and 2 fill each 3 x 2 chroma
  // plane.
  const int step = layout_ == ChromaLayout::I444 ? 2 : 1;  // columns kept: every step-th
  // The chroma planes move down to follow the luma plane back to back; every source
  // row read lies at or after the row written, so the copy runs front to back.
  std::uint8_t* out = planes_.plane[1];
  for (int i = 1; i < 3; ++i) {
    const std::uint8_t* in = planes_.plane[i];
    const int inStride = planes_.stride[i];
    std::uint8_t* planeStart = out;
    for (int y = 0; y < ch; ++y) {
      const std::uint8_t* row = in + static_cast<std::size_t>(2 * y) * inStride;
      if (step == 1) {
        std::memmove(out, row, static_cast<std::size_t>(cw));
      } else {
        for (int x = 0; x < cw; ++x) out[x] = row[2 * x];
      }
      out += cw;
    }
    planes_.plane[i] = planeStart;
    planes_.stride[i] = planes_.width[i] = cw;
    planes_.height[i] = ch;
  }
  layout_ = ChromaLayout::I420;
}

}  // namespace kv
