#pragma once
// Triangles of the double-fisheye sphere with no more detail than the lenses need.
// The sphere's vertices lie on rings 2 degrees apart around the first lens's axis,
// 180 to a ring, each with the point of its lens picture from the camera's texture
// grid. A software GL pays for every triangle (small triangles shade many pixels
// twice along their edges), while near the lens centres, and wherever the lens maps
// angles to the picture almost linearly, every second or fourth point lies where
// its neighbours would put it anyway. This leaves those points out: a ring may be
// skipped, or use every second or fourth point, when the points left out lie within
// a small distance (in picture pixels) of where the remaining triangles put them.
// The steps of neighbouring rings nest (1, 2, 4), and the triangles between rings of
// different steps fan out, so no triangle has a corner on another's edge: nothing
// opens a crack.
#include <cstdint>
#include <vector>

namespace kv {

struct BallMeshInput {
  const float* uv;         // the first lens's coordinates (0..1) on rings 0..lastUvRing
  const float* uvB;        // the second lens's coordinates on rings firstUvBRing..rings - 1
                           // (each (slices + 1) points a ring, for all rings)
  int slices;              // points per ring, less the repeated last one
  int rings;               // rings from pole to pole, 2 degrees apart
  int lastUvRing;          // the last ring with first-lens coordinates
  int firstUvBRing;        // the first ring with second-lens coordinates
  float width, height;     // picture size: coordinates times these are pixels
};

// The most, in picture pixels, that a point left out may lie off where the
// triangles put it (checked on the triangles of every stretch between kept rings).
constexpr double kBallMeshTolerancePx = 0.5;

// Triangle indices (three per triangle, wound as the full mesh's) over the sphere,
// with the rings `keep` (inclusive range) never skipped: the band where the two
// lenses blend needs all of its rings. Returns the full mesh when a step cannot be
// had (slices not a multiple of 4).
std::vector<std::uint16_t> BallMeshIndices(const BallMeshInput& in, int keepFirst, int keepLast,
                                           double tolerancePx = kBallMeshTolerancePx);

}  // namespace kv
