/*
 * Turns a sample map into BGRA output rows. SampleRows picks a loop by pixel format, and the two
 * SampleRowsOf templates also fix whether the map blends two lenses, so each inner loop inlines
 * its sampler and tests neither per pixel. SampleAt filters one position bilinearly and, for YUV,
 * applies the 16.16 fixed-point matrix that FixedConversion builds once per colour setting.
 */
#include "render/cpu/picture_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "render/cpu/bilinear.h"

namespace kv {
namespace {

using bilinear::Axis;
using bilinear::Clamped;
using bilinear::kHalf;
using bilinear::Repeated;

struct Rgb {
  int r, g, b;
};

inline int Clamp8(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The sample of one picture position; the format is fixed per loop so that each
// loop is compiled with its own sampler inlined.
template <SourcePixels kFormat>
[[gnu::always_inline]] inline Rgb SampleAt(const SourcePicture& p, const FixedYuvToRgb& c, int chromaWidth,
                                           int chromaHeight, const SamplePosition& s) {
  if constexpr (kFormat == SourcePixels::kBGRA) {
    // BGRA wraps at its edges while the YUV planes below clamp. Bytes run B, G, R, A with a step
    // of 4, so red is read at plane + 2.
    const Axis x = Repeated(s.x - kHalf, p.width), y = Repeated(s.y - kHalf, p.height);
    const std::uint8_t* plane = p.planes[0];
    const std::ptrdiff_t pitch = p.pitches[0];
    return {bilinear::Sample(plane + 2, pitch, 4, x, y), bilinear::Sample(plane + 1, pitch, 4, x, y),
            bilinear::Sample(plane, pitch, 4, x, y)};
  } else {
    const int luma =
        bilinear::Sample(p.planes[0], p.pitches[0], 1, Clamped(s.x - kHalf, p.width), Clamped(s.y - kHalf, p.height));
    // The chroma planes are sampled at half the texture coordinate's pixel position,
    // as the program's chroma scale maps it (an odd side's last chroma texel is half
    // outside the picture).
    const Axis cx = Clamped((s.x >> 1) - kHalf, chromaWidth), cy = Clamped((s.y >> 1) - kHalf, chromaHeight);
    int u, v;
    // I420 keeps U and V in separate one-byte planes; NV12 interleaves them in planes[1], U first,
    // so both use a step of 2 and V starts one byte on.
    if constexpr (kFormat == SourcePixels::kI420) {
      u = bilinear::Sample(p.planes[1], p.pitches[1], 1, cx, cy);
      v = bilinear::Sample(p.planes[2], p.pitches[2], 1, cx, cy);
    } else {
      u = bilinear::Sample(p.planes[1], p.pitches[1], 2, cx, cy);
      v = bilinear::Sample(p.planes[1] + 1, p.pitches[1], 2, cx, cy);
    }
    // The sums are in 1/65536ths and the offset carries the rounding half, so the shift rounds to
    // nearest before clamping into 0..255.
    return {Clamp8((c.m[0][0] * luma + c.m[0][1] * u + c.m[0][2] * v + c.offset[0]) >> 16),
            Clamp8((c.m[1][0] * luma + c.m[1][1] * u + c.m[1][2] * v + c.offset[1]) >> 16),
            Clamp8((c.m[2][0] * luma + c.m[2][1] * u + c.m[2][2] * v + c.offset[2]) >> 16)};
  }
}

template <SourcePixels kFormat, bool kBlend>
void SampleRowsOf(const SampleMap& map, const SourcePicture& picture, const FixedYuvToRgb& conversion,
                  std::uint8_t* bgra, int pitch, int begin, int end) {
  // Chroma sides are half the picture's, rounded up: a 5 x 3 picture has 3 x 2 chroma samples.
  const int chromaWidth = (picture.width + 1) / 2, chromaHeight = (picture.height + 1) / 2;
  auto sample = [&](const SamplePosition& s) {
    return SampleAt<kFormat>(picture, conversion, chromaWidth, chromaHeight, s);
  };
  for (int row = begin; row < end; ++row) {
    // Output rows count from begin, but map rows are absolute, so each range of rows can go to its
    // own slice of the buffer.
    std::uint8_t* out = bgra + static_cast<std::ptrdiff_t>(row - begin) * pitch;
    const size_t at = static_cast<size_t>(row) * map.width;
    for (int x = 0; x < map.width; ++x, out += 4) {
      const SamplePosition& a = map.a[at + x];
      Rgb c{0, 0, 0};
      // An uncovered pixel keeps c at zero and comes out opaque black.
      if (a.x != kNoSample) {
        // Without a blend, b and weightB are empty; the weight is fixed at 0 and neither is read.
        const int weight = kBlend ? map.weightB[at + x] : 0;
        // At 0 or kBlendOne, a already holds the one lens that shows, so a single sample serves.
        if (weight == 0 || weight == kBlendOne) {
          c = sample(a);  // one lens
        } else {
          const Rgb ca = sample(a), cb = sample(map.b[at + x]);
          // The mix rounds by adding half of kBlendOne. With ca.r 200, cb.r 100 and weight 64:
          // (200 * 192 + 100 * 64 + 128) >> 8 = 175.
          const int wa = kBlendOne - weight;
          c = {(ca.r * wa + cb.r * weight + kBlendOne / 2) >> 8, (ca.g * wa + cb.g * weight + kBlendOne / 2) >> 8,
               (ca.b * wa + cb.b * weight + kBlendOne / 2) >> 8};
        }
      }
      out[0] = static_cast<std::uint8_t>(c.b);
      out[1] = static_cast<std::uint8_t>(c.g);
      out[2] = static_cast<std::uint8_t>(c.r);
      out[3] = 255;
    }
  }
}

template <SourcePixels kFormat>
void SampleRowsOf(const SampleMap& map, const SourcePicture& picture, const FixedYuvToRgb& conversion,
                  std::uint8_t* bgra, int pitch, int begin, int end) {
  if (map.Blends()) SampleRowsOf<kFormat, true>(map, picture, conversion, bgra, pitch, begin, end);
  else SampleRowsOf<kFormat, false>(map, picture, conversion, bgra, pitch, begin, end);
}

}  // namespace

// The coefficients arrive column-major, hence matrix[3 * column + row].
FixedYuvToRgb FixedConversion(const YuvColour& colour) {
  float matrix[9], offset[3];
  YuvToRgbCoefficients(colour, matrix, offset);
  FixedYuvToRgb f;
  for (int row = 0; row < 3; ++row) {
    // Values come as 8-bit codes and go out as 8-bit codes: the program's 0..1 on
    // both sides cancels but for the offset.
    for (int column = 0; column < 3; ++column)
      f.m[row][column] = static_cast<std::int32_t>(std::lround(matrix[3 * column + row] * 65536.0));
    // Only the offset, given in 0..1, needs the factor 255 to become code units; 1 << 15 is the
    // rounding half that SampleAt's shift relies on.
    f.offset[row] = static_cast<std::int32_t>(std::lround(offset[row] * 255.0 * 65536.0)) + (1 << 15);
  }
  return f;
}

void SampleRows(const SampleMap& map, const SourcePicture& picture, const FixedYuvToRgb& conversion,
                std::uint8_t* bgra, int pitch, int begin, int end) {
  switch (picture.format) {
    case SourcePixels::kBGRA:
      return SampleRowsOf<SourcePixels::kBGRA>(map, picture, conversion, bgra, pitch, begin, end);
    case SourcePixels::kI420:
      return SampleRowsOf<SourcePixels::kI420>(map, picture, conversion, bgra, pitch, begin, end);
    case SourcePixels::kNV12:
      return SampleRowsOf<SourcePixels::kNV12>(map, picture, conversion, bgra, pitch, begin, end);
  }
}

}  // namespace kv
