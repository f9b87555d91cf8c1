#pragma once
// Where each output pixel samples the picture: the view's triangles rasterised as
// OpenGL rasterises them (pixel centres, front faces culled, later triangles over
// earlier ones, fragments clipped to the viewport and to the near and far planes),
// with the texture coordinates (and the second lens's, and the model x that weighs
// the lenses at the seam) interpolated perspective-correct. Made once per view and
// reused for every picture drawn with it.
#include <climits>
#include <cstdint>
#include <vector>

#include "render/models/view_geometry.h"

namespace kv {

// A picture position in 1/256 of its pixels: u x width x 256, v x height x 256 (the
// texture coordinate scaled, before the half-pixel shift to texel centres).
struct SamplePosition {
  std::int32_t x, y;
};
// x of a pixel that no triangle covers: it stays black.
constexpr std::int32_t kNoSample = INT32_MIN;
constexpr int kSampleFractionBits = 8;
constexpr int kBlendOne = 256;  // weight of lens B where it alone shows

struct SampleMap {
  int width = 0, height = 0;          // output pixels; rows top first
  // Where the lenses blend (else b and weightB are empty): a holds lens A's position
  // where lens B's weight is 0, lens B's where it is kBlendOne, and lens A's with
  // lens B's in b between (b is left as it was elsewhere).
  std::vector<SamplePosition> a;       // the texture coordinates
  std::vector<SamplePosition> b;       // lens B's, where both lenses show
  std::vector<std::uint16_t> weightB;  // lens B's share, 0 .. kBlendOne
  bool Blends() const { return !b.empty(); }
};

// The map of view for an output of width x height pixels drawing a picture of
// pictureWidth x pictureHeight. The rows are shared out over the cores.
void BuildSampleMap(const ViewGeometry& view, int width, int height, int pictureWidth, int pictureHeight,
                    SampleMap* map);

}  // namespace kv
