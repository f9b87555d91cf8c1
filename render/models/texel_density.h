#pragma once
// How large a picture's texels show on screen, and from that how far a video picture
// can be reduced before it is uploaded: a view that shows the picture smaller than it
// is (a 4K picture in a window of about a thousand pixels, in Planet or a wide field
// of view) gains nothing from the full picture but the cost of uploading and sampling it.
#include <cstdint>

namespace kv {

constexpr int kMaxTextureHalvings = 2;

// Window pixels a texel of a pictureWidth x pictureHeight picture spans (along a
// side) where the view shows it largest: the 90th percentile over the triangles that
// face the eye and reach the viewport, so that a few slivers at the outline do not
// decide. 0 when no triangle shows. Matrices column-major, viewport x, y, width,
// height; uv per vertex in 0..1 of the picture.
float PixelsPerTexel(const float* projection, const float* modelView, const int viewport[4], const float* positions,
                     const float* uv, const std::uint16_t* indices, int indexCount, int pictureWidth,
                     int pictureHeight);

// How many times to halve the picture (0 .. kMaxTextureHalvings) for texels that show
// pixelsPerTexel pixels wide, starting from the current choice: a halving is taken
// when the reduced texels still show at most 0.85 pixels, given back when they grow
// past 1.15, so a view held near the limit does not switch to and fro.
int TextureHalvings(float pixelsPerTexel, int current);

}  // namespace kv
