#include "render/gl/picture_reduction.h"

#include <cstddef>

namespace kv {
namespace {

// One plane of `channels` interleaved bytes a texel (1 or 2) halved a side: each
// output texel the rounded mean of its 2 x 2 block, the last row and column repeated
// where a side is odd.
void HalvePlane(const std::uint8_t* in, int pitch, int width, int height, int channels, std::uint8_t* out,
                int outPitch) {
  const int outWidth = (width + 1) / 2, outHeight = (height + 1) / 2;
  const int pairs = width / 2;  // output texels whose block lies inside the row
  for (int y = 0; y < outHeight; ++y) {
    const std::uint8_t* r0 = in + static_cast<std::ptrdiff_t>(2 * y) * pitch;
    const std::uint8_t* r1 = 2 * y + 1 < height ? r0 + pitch : r0;
    std::uint8_t* line = out + static_cast<std::ptrdiff_t>(y) * outPitch;
    // Plain loops over whole blocks, which the compiler turns into vector code.
    if (channels == 1) {
      for (int x = 0; x < pairs; ++x)
        line[x] = static_cast<std::uint8_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) >> 2);
    } else {
      for (int x = 0; x < 2 * pairs; x += 2) {
        line[x] = static_cast<std::uint8_t>((r0[2 * x] + r0[2 * x + 2] + r1[2 * x] + r1[2 * x + 2] + 2) >> 2);
        line[x + 1] = static_cast<std::uint8_t>((r0[2 * x + 1] + r0[2 * x + 3] + r1[2 * x + 1] + r1[2 * x + 3] + 2) >> 2);
      }
    }
    if (outWidth > pairs) {
      const int last = (width - 1) * channels;
      for (int c = 0; c < channels; ++c)
        line[pairs * channels + c] = static_cast<std::uint8_t>((2 * r0[last + c] + 2 * r1[last + c] + 2) >> 2);
    }
  }
}

}  // namespace

bool ReducePicture(const VideoPicture& picture, int halvings, std::vector<std::uint8_t>* storage, VideoPicture* out) {
  if (picture.format != kPixelsI420 && picture.format != kPixelsNV12) return false;
  if (halvings < 1 || halvings > 2 || picture.width <= 0 || picture.height <= 0) return false;
  const int planes = PlaneCount(picture.format);
  // Each halving's planes follow the last one's in storage.
  std::size_t total = 0;
  for (int h = 1; h <= halvings; ++h)
    for (int i = 0; i < planes; ++i) {
      const int w = ReducedSide(picture.width, h), height = ReducedSide(picture.height, h);
      total += static_cast<std::size_t>(i == 0 ? w : ChromaSide(w)) * PlaneTexelBytes(picture.format, i) *
               (i == 0 ? height : ChromaSide(height));
    }
  if (storage->size() < total) storage->resize(total);
  VideoPicture from = picture;
  std::uint8_t* next = storage->data();
  for (int h = 1; h <= halvings; ++h) {
    VideoPicture to = from;
    to.width = (from.width + 1) / 2;
    to.height = (from.height + 1) / 2;
    for (int i = 0; i < planes; ++i) {
      const int channels = PlaneTexelBytes(picture.format, i);
      const int width = i == 0 ? from.width : ChromaSide(from.width);
      const int height = i == 0 ? from.height : ChromaSide(from.height);
      // The halved chroma plane is the halved picture's own chroma size (ceil of a
      // ceil), so the shaders' chroma scale holds for it as for any picture.
      const int outWidth = (width + 1) / 2, outHeight = (height + 1) / 2;
      HalvePlane(from.planes[i], from.pitches[i], width, height, channels, next, outWidth * channels);
      to.planes[i] = next;
      to.pitches[i] = outWidth * channels;
      next += static_cast<std::size_t>(outWidth) * channels * outHeight;
    }
    from = to;
  }
  *out = from;
  return true;
}

}  // namespace kv
