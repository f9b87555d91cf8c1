#pragma once
// The stitcher's fixed-point samplers, shared by its plain and vector loops (inside
// calib only).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "calib/photo_stitcher.h"

namespace kv::stitch {

// The bilinear sample of a map entry. The weights of each axis sum to 255, so the
// products are divided by 255 x 255 (not shifted by 16 bits, which would darken every
// pixel).
inline std::uint8_t BilinearSample(const std::uint8_t* plane, std::ptrdiff_t stride, const StitchMapEntry& e) {
  const std::uint8_t* p = plane + e.y * stride + e.x;
  const unsigned top = p[0] * e.weightX + p[1] * e.weightX1;
  const unsigned bottom = p[stride] * e.weightX + p[stride + 1] * e.weightX1;
  return static_cast<std::uint8_t>((top * e.weightY + bottom * e.weightY1 + 32512u) / 65025u);
}

// The chroma planes of a source.
struct ChromaSource {
  const std::uint8_t* u;
  const std::uint8_t* v;
  std::ptrdiff_t strideU, strideV;
  int maxX, maxY;  // last chroma column and row
};

// The chroma pair at half the luma position, bilinear with weights summing to 255.
inline void ChromaSample(const ChromaSource& c, const StitchMapEntry& e, int* u, int* v) {
  const int cx = e.x >> 1, cy = e.y >> 1;
  const unsigned wx1 = (static_cast<unsigned>(e.x & 1) * 255 + e.weightX1) >> 1, wx0 = 255 - wx1;
  const unsigned wy1 = (static_cast<unsigned>(e.y & 1) * 255 + e.weightY1) >> 1, wy0 = 255 - wy1;
  const int cx1 = std::min(cx + 1, c.maxX), cy1 = std::min(cy + 1, c.maxY);
  const std::uint8_t* u0 = c.u + cy * c.strideU;
  const std::uint8_t* u1 = c.u + cy1 * c.strideU;
  const std::uint8_t* v0 = c.v + cy * c.strideV;
  const std::uint8_t* v1 = c.v + cy1 * c.strideV;
  const unsigned ut = u0[cx] * wx0 + u0[cx1] * wx1, ub = u1[cx] * wx0 + u1[cx1] * wx1;
  const unsigned vt = v0[cx] * wx0 + v0[cx1] * wx1, vb = v1[cx] * wx0 + v1[cx1] * wx1;
  *u = static_cast<int>((ut * wy0 + ub * wy1 + 32512u) / 65025u);
  *v = static_cast<int>((vt * wy0 + vb * wy1 + 32512u) / 65025u);
}

// Luma of out[0..n) from the entries a[0..n).
inline void LumaRun(const std::uint8_t* plane, std::ptrdiff_t stride, const StitchMapEntry* a, std::uint8_t* out,
                    int n) {
  for (int k = 0; k < n; ++k) out[k] = BilinearSample(plane, stride, a[k]);
}

// Chroma of u[0..n), v[0..n) from the entries a[0], a[2], ..., a[2n - 2].
inline void ChromaRun(const ChromaSource& c, const StitchMapEntry* a, std::uint8_t* u, std::uint8_t* v, int n) {
  for (int k = 0; k < n; ++k) {
    int su, sv;
    ChromaSample(c, a[2 * k], &su, &sv);
    u[k] = static_cast<std::uint8_t>(su);
    v[k] = static_cast<std::uint8_t>(sv);
  }
}

// The same with the processor's 256-bit vector instructions (AVX2), with identical
// results; only call when Avx2Available(). plane bytes: the plane's size from its
// first row to the end of its last (stride x (rows - 1) + width), so that no read
// passes it.
bool Avx2Available();
void LumaRunAvx2(const std::uint8_t* plane, std::ptrdiff_t stride, std::size_t planeBytes, const StitchMapEntry* a,
                 std::uint8_t* out, int n);
void ChromaRunAvx2(const ChromaSource& c, std::size_t planeBytesU, std::size_t planeBytesV, const StitchMapEntry* a,
                   std::uint8_t* u, std::uint8_t* v, int n);

}  // namespace kv::stitch
