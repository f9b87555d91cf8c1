/*
 * Turns a 4:2:0 picture straight into output Y, U, V planes through a sample map: each covered
 * output pixel's luma is read bilinearly at its mapped position, and each 2 x 2 output block gets
 * one chroma pair. SampleYuvRows picks a template instance for the picture's format and for
 * whether the map blends two lenses, and SampleYuvRowsOf walks the rows two at a time. Fully
 * covered single-lens blocks take a short path; edge blocks, uncovered pixels and the blend band
 * take the general one. FixedYuvConversion builds the one fixed-point matrix that every write
 * uses.
 */
#include "render/cpu/yuv_sampler.h"

#include <cmath>
#include <cstddef>

#include "render/cpu/bilinear.h"
#include "render/cpu/picture_sampler.h"
#include "render/cpu/rgb_to_yuv.h"

namespace kv {
namespace {

using bilinear::Clamped;
using bilinear::kHalf;

inline std::uint8_t Clamp8(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The chroma of a picture position (U, V codes).
template <SourcePixels kFormat>
[[gnu::always_inline]] inline void ChromaAt(const SourcePicture& p, int chromaWidth, int chromaHeight, std::int32_t x,
                                            std::int32_t y, int* u, int* v) {
  // The luma position halved is the chroma plane's position; kHalf is taken off as for luma, and
  // the result is clamped to the chroma plane's size.
  const bilinear::Axis cx = Clamped((x >> 1) - kHalf, chromaWidth), cy = Clamped((y >> 1) - kHalf, chromaHeight);
  // I420 reads U and V from their own planes one byte apart; NV12 reads both from plane 1 two
  // bytes apart, V one byte after U.
  if constexpr (kFormat == SourcePixels::kI420) {
    *u = bilinear::Sample(p.planes[1], p.pitches[1], 1, cx, cy);
    *v = bilinear::Sample(p.planes[2], p.pitches[2], 1, cx, cy);
  } else {
    *u = bilinear::Sample(p.planes[1], p.pitches[1], 2, cx, cy);
    *v = bilinear::Sample(p.planes[1] + 1, p.pitches[1], 2, cx, cy);
  }
}

inline int LumaAt(const SourcePicture& p, const SamplePosition& s) {
  return bilinear::Sample(p.planes[0], p.pitches[0], 1, Clamped(s.x - kHalf, p.width), Clamped(s.y - kHalf, p.height));
}

// Blends a toward b by weight out of kBlendOne, adding half of kBlendOne before the shift so the
// result rounds.
inline int Mix(int a, int b, int weight) { return (a * (kBlendOne - weight) + b * weight + kBlendOne / 2) >> 8; }

template <SourcePixels kFormat, bool kBlend>
void SampleYuvRowsOf(const SampleMap& map, const SourcePicture& p, const FixedYuvToYuv& c, const YuvPlanesOut& out,
                     int begin, int end) {
  const int chromaWidth = (p.width + 1) / 2, chromaHeight = (p.height + 1) / 2;
  const int width = map.width;
  // Rows go in pairs because one chroma row serves two luma rows; begin must be even so that row /
  // 2 is the right chroma row. An odd last row gives rows == 1, and lumaRows[1] is then never
  // written.
  for (int row = begin; row < end; row += 2) {
    const int rows = row + 1 < end ? 2 : 1;
    std::uint8_t* lumaRows[2] = {out.planes[0] + static_cast<std::ptrdiff_t>(row) * out.pitches[0],
                                 out.planes[0] + static_cast<std::ptrdiff_t>(row + 1) * out.pitches[0]};
    std::uint8_t* uRow = out.planes[1] + static_cast<std::ptrdiff_t>(row / 2) * out.pitches[1];
    std::uint8_t* vRow = out.planes[2] + static_cast<std::ptrdiff_t>(row / 2) * out.pitches[2];
    const std::size_t top = static_cast<std::size_t>(row) * width;
    for (int x = 0; x < width; x += 2) {
      // An odd last column gives a block one pixel wide.
      const int columns = x + 1 < width ? 2 : 1;
      // Most blocks: four covered pixels that read one lens alone. Their chroma is
      // read once at their mean position, with no division or per-pixel bookkeeping.
      if (rows == 2 && columns == 2) {
        const std::size_t at[4] = {top + x, top + x + 1, top + width + x, top + width + x + 1};
        const SamplePosition* s[4] = {&map.a[at[0]], &map.a[at[1]], &map.a[at[2]], &map.a[at[3]]};
        // An x of kNoSample marks a pixel that no triangle covers.
        bool plain = s[0]->x != kNoSample && s[1]->x != kNoSample && s[2]->x != kNoSample && s[3]->x != kNoSample;
        if (kBlend && plain) {
          const int w0 = map.weightB[at[0]];
          // With blending, the block stays plain only if all four weights are equal and are 0 or
          // kBlendOne, so that every pixel reads one lens from map.a.
          plain = (w0 == 0 || w0 == kBlendOne) && map.weightB[at[1]] == w0 && map.weightB[at[2]] == w0 &&
                  map.weightB[at[3]] == w0;
        }
        if (plain) {
          int luma[4];
          for (int i = 0; i < 4; ++i) luma[i] = LumaAt(p, *s[i]);
          int u, v;
          // The mean of four positions by a shift: x of 10, 11, 10 and 11 gives 42 >> 2 = 10.
          ChromaAt<kFormat>(p, chromaWidth, chromaHeight, (s[0]->x + s[1]->x + s[2]->x + s[3]->x) >> 2,
                            (s[0]->y + s[1]->y + s[2]->y + s[3]->y) >> 2, &u, &v);
          // The chroma's share of output Y is the same for all four pixels, so it is worked out
          // once.
          const std::int32_t chromaY = c.m[0][1] * u + c.m[0][2] * v + c.offset[0];
          // The shift drops the 1/65536 scale; the offset already holds the rounding half.
          lumaRows[0][x] = Clamp8((c.m[0][0] * luma[0] + chromaY) >> 16);
          lumaRows[0][x + 1] = Clamp8((c.m[0][0] * luma[1] + chromaY) >> 16);
          lumaRows[1][x] = Clamp8((c.m[0][0] * luma[2] + chromaY) >> 16);
          lumaRows[1][x + 1] = Clamp8((c.m[0][0] * luma[3] + chromaY) >> 16);
          // Output chroma also depends on input luma, so the block's rounded mean is used: 100,
          // 101, 102 and 103 give (406 + 2) >> 2 = 102.
          const int meanLuma = (luma[0] + luma[1] + luma[2] + luma[3] + 2) >> 2;
          uRow[x / 2] = Clamp8((c.m[1][0] * meanLuma + c.m[1][1] * u + c.m[1][2] * v + c.offset[1]) >> 16);
          vRow[x / 2] = Clamp8((c.m[2][0] * meanLuma + c.m[2][1] * u + c.m[2][2] * v + c.offset[2]) >> 16);
          continue;
        }
      }
      // The general path: edge blocks, blocks with uncovered pixels, and blocks that mix lenses or
      // lie in the blend band.
      int luma[4];
      bool covered[4] = {false, false, false, false};
      int n = 0, lumaSum = 0;
      // Whether every covered pixel reads one lens alone (then their positions can
      // be averaged), and the sums of their positions.
      bool single = true;
      int lens = -1;
      std::int64_t sumX = 0, sumY = 0;
      for (int r = 0; r < rows; ++r)
        for (int k = 0; k < columns; ++k) {
          const std::size_t at = static_cast<std::size_t>(row + r) * width + x + k;
          const SamplePosition& a = map.a[at];
          // Skipped pixels stay uncovered and get black below.
          if (a.x == kNoSample) continue;
          const int weight = kBlend ? map.weightB[at] : 0;
          int y = LumaAt(p, a);
          // A weight strictly between 0 and kBlendOne mixes both lenses' luma, and the positions
          // can then no longer be averaged.
          if (kBlend && weight != 0 && weight != kBlendOne) {
            y = Mix(y, LumaAt(p, map.b[at]), weight);
            single = false;
          } else {
            // Weight 0 counts as lens 0 and kBlendOne as lens 1; two different lenses in one block
            // also stop the averaging.
            const int thisLens = weight == kBlendOne ? 1 : 0;
            if (lens >= 0 && lens != thisLens) single = false;
            lens = thisLens;
          }
          luma[r * 2 + k] = y;
          covered[r * 2 + k] = true;
          lumaSum += y;
          sumX += a.x, sumY += a.y;
          ++n;
        }
      int u = 128, v = 128;
      if (n > 0) {
        if (single) {
          // The sums are 64-bit, and n is 1 to 4 here.
          ChromaAt<kFormat>(p, chromaWidth, chromaHeight, static_cast<std::int32_t>(sumX / n),
                            static_cast<std::int32_t>(sumY / n), &u, &v);
        } else {
          // Across the seam band: each pixel's own (blended) chroma, averaged.
          int su = 0, sv = 0;
          for (int r = 0; r < rows; ++r)
            for (int k = 0; k < columns; ++k) {
              if (!covered[r * 2 + k]) continue;
              const std::size_t at = static_cast<std::size_t>(row + r) * width + x + k;
              const int weight = kBlend ? map.weightB[at] : 0;
              int ua, va;
              ChromaAt<kFormat>(p, chromaWidth, chromaHeight, map.a[at].x, map.a[at].y, &ua, &va);
              if (kBlend && weight != 0 && weight != kBlendOne) {
                int ub, vb;
                ChromaAt<kFormat>(p, chromaWidth, chromaHeight, map.b[at].x, map.b[at].y, &ub, &vb);
                ua = Mix(ua, ub, weight), va = Mix(va, vb, weight);
              }
              su += ua, sv += va;
            }
          // A rounded mean: su = 385 with n = 3 gives (385 + 1) / 3 = 128.
          u = (su + n / 2) / n, v = (sv + n / 2) / n;
        }
      }
      const std::int32_t chromaY = c.m[0][1] * u + c.m[0][2] * v + c.offset[0];
      for (int r = 0; r < rows; ++r)
        for (int k = 0; k < columns; ++k)
          lumaRows[r][x + k] = covered[r * 2 + k] ? Clamp8((c.m[0][0] * luma[r * 2 + k] + chromaY) >> 16) : c.black[0];
      const int meanLuma = n > 0 ? (lumaSum + n / 2) / n : 0;
      // A block with no covered pixel gets black chroma, and its 128 defaults go unused.
      if (n == 0) {
        uRow[x / 2] = c.black[1];
        vRow[x / 2] = c.black[2];
      } else {
        uRow[x / 2] = Clamp8((c.m[1][0] * meanLuma + c.m[1][1] * u + c.m[1][2] * v + c.offset[1]) >> 16);
        vRow[x / 2] = Clamp8((c.m[2][0] * meanLuma + c.m[2][1] * u + c.m[2][2] * v + c.offset[2]) >> 16);
      }
    }
  }
}

}  // namespace

FixedYuvToYuv FixedYuvConversion(const YuvColour& from, const YuvColour& to) {
  // RGB = A . yuv + a (codes) from the picture's description, yuv' = B . RGB + b into
  // the output's: one matrix B . A and offset B . a + b.
  const FixedYuvToRgb in = FixedConversion(from);
  const FixedRgbToYuv outward = FixedRgbConversion(to);
  FixedYuvToYuv f;
  for (int row = 0; row < 3; ++row) {
    // The offset includes the rounding half; that half is taken off so the true offset enters the
    // composition.
    double offset = (outward.offset[row] - (1 << 15)) / 65536.0;
    for (int column = 0; column < 3; ++column) {
      double m = 0;
      // The product of the two matrices is taken in doubles, which avoids overflowing 32-bit
      // products of 1/65536 values; lround brings it back to fixed point.
      for (int k = 0; k < 3; ++k) m += outward.m[row][k] / 65536.0 * (in.m[k][column] / 65536.0);
      f.m[row][column] = static_cast<std::int32_t>(std::lround(m * 65536.0));
    }
    for (int k = 0; k < 3; ++k) offset += outward.m[row][k] / 65536.0 * ((in.offset[k] - (1 << 15)) / 65536.0);
    // The half is added back once, so that callers' >> 16 rounds to nearest.
    f.offset[row] = static_cast<std::int32_t>(std::lround(offset * 65536.0)) + (1 << 15);
    // Black is RGB (0, 0, 0): the output conversion's offset alone.
    f.black[row] = Clamp8(outward.offset[row] >> 16);
  }
  return f;
}

void SampleYuvRows(const SampleMap& map, const SourcePicture& picture, const FixedYuvToYuv& conversion,
                   const YuvPlanesOut& out, int begin, int end) {
  // The instance is chosen once so the pixel loops carry no format or blend branches; any other
  // format writes nothing.
  const bool blend = map.Blends();
  if (picture.format == SourcePixels::kI420) {
    if (blend) SampleYuvRowsOf<SourcePixels::kI420, true>(map, picture, conversion, out, begin, end);
    else SampleYuvRowsOf<SourcePixels::kI420, false>(map, picture, conversion, out, begin, end);
  } else if (picture.format == SourcePixels::kNV12) {
    if (blend) SampleYuvRowsOf<SourcePixels::kNV12, true>(map, picture, conversion, out, begin, end);
    else SampleYuvRowsOf<SourcePixels::kNV12, false>(map, picture, conversion, out, begin, end);
  }
}

}  // namespace kv
