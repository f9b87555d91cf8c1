#pragma once
// The fixed-point bilinear filter the CPU samplers share: GL_LINEAR with texel centres
// at +0.5, on positions in 1/256 of a texel (sample_map.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/cpu/sample_map.h"

namespace kv::bilinear {

constexpr int kHalf = 1 << (kSampleFractionBits - 1);
constexpr int kOne = 1 << kSampleFractionBits;
constexpr int kMask = kOne - 1;

// The two texels and the weight of the second along one axis, for a position in
// 1/256 texels already shifted to texel centres.
struct Axis {
  int i0, i1, f;
};

// At the edge the last texel repeats (GL_CLAMP_TO_EDGE).
inline Axis Clamped(std::int32_t at, int size) {
  const int i = at >> kSampleFractionBits;
  return {std::clamp(i, 0, size - 1), std::clamp(i + 1, 0, size - 1), at & kMask};
}

// The picture wraps round (GL_REPEAT).
inline Axis Repeated(std::int32_t at, int size) {
  int i = (at >> kSampleFractionBits) % size;
  if (i < 0) i += size;
  return {i, i + 1 == size ? 0 : i + 1, at & kMask};
}

// One channel of a plane whose texels are `step` bytes apart, rounded to 8 bits.
inline int Sample(const std::uint8_t* plane, std::ptrdiff_t pitch, int step, const Axis& x, const Axis& y) {
  const std::uint8_t* r0 = plane + y.i0 * pitch;
  const std::uint8_t* r1 = plane + y.i1 * pitch;
  const int top = r0[x.i0 * step] * (kOne - x.f) + r0[x.i1 * step] * x.f;
  const int bottom = r1[x.i0 * step] * (kOne - x.f) + r1[x.i1 * step] * x.f;
  return (top * (kOne - y.f) + bottom * y.f + (1 << 15)) >> 16;
}

}  // namespace kv::bilinear
