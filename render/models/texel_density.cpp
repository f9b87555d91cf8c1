/*
 * Estimates how many window pixels one picture texel spans along a side, and turns that into how
 * many times to halve the picture. PixelsPerTexel combines the two matrices and projects each
 * triangle into window coordinates. It keeps only the triangles seen from inside that reach the
 * viewport, compares each one's screen area with its area in texels, and returns a high percentile
 * of the resulting lengths. TextureHalvings turns that figure into a halving count that moves only
 * when the figure crosses 0.85 or 1.15, so it holds steady near a limit.
 */
#include "render/models/texel_density.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kv {
namespace {

struct Window {
  double x, y;
  bool ok;  // in front of the eye
};

// Multiplies the column-major matrix by (x, y, z, 1), then maps normalised device -1..1 to
// viewport[0]..viewport[0]+width (and likewise for y). A clip w at or below 1e-6, or NaN, marks
// the point not ok, and the caller then drops its whole triangle.
Window Project(const float* pmv, const int viewport[4], const float* p) {
  double c[4];
  for (int r = 0; r < 4; ++r) c[r] = pmv[r] * p[0] + pmv[r + 4] * p[1] + pmv[r + 8] * p[2] + pmv[r + 12];
  if (!(c[3] > 1e-6)) return {0, 0, false};
  return {(c[0] / c[3] * 0.5 + 0.5) * viewport[2] + viewport[0], (c[1] / c[3] * 0.5 + 0.5) * viewport[3] + viewport[1],
          true};
}

}  // namespace

float PixelsPerTexel(const float* projection, const float* modelView, const int viewport[4], const float* positions,
                     const float* uv, const std::uint16_t* indices, int indexCount, int pictureWidth,
                     int pictureHeight) {
  if (!projection || !modelView || !positions || !uv || !indices || pictureWidth <= 0 || pictureHeight <= 0 ||
      viewport[2] <= 0 || viewport[3] <= 0)
    return 0.0f;
  // pmv = projection × modelView, with element (row r, column c) at r + 4c, so each vertex needs
  // one product instead of two.
  float pmv[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += projection[r + 4 * k] * modelView[k + 4 * c];
      pmv[r + 4 * c] = sum;
    }
  const double x0 = viewport[0], x1 = viewport[0] + viewport[2], y0 = viewport[1], y1 = viewport[1] + viewport[3];
  std::vector<float> ratios;
  ratios.reserve(static_cast<std::size_t>(indexCount / 3));
  // Only whole triples are read; one or two trailing indices are ignored.
  for (int t = 0; t + 2 < indexCount; t += 3) {
    Window w[3];
    double u[3], v[3];
    bool ok = true;
    // The loop stops at the first vertex that is not ok; that triangle is skipped, so the u, v it
    // leaves unset are never read.
    for (int k = 0; k < 3 && ok; ++k) {
      const int i = indices[t + k];
      w[k] = Project(pmv, viewport, positions + 3 * i);
      ok = w[k].ok;
      u[k] = uv[2 * i] * static_cast<double>(pictureWidth);
      v[k] = uv[2 * i + 1] * static_cast<double>(pictureHeight);
    }
    if (!ok) continue;
    // Back faces are the ones drawn (the eye looks at the inside): a negative area.
    const double screen = -((w[1].x - w[0].x) * (w[2].y - w[0].y) - (w[2].x - w[0].x) * (w[1].y - w[0].y)) / 2;
    // Only a positive area passes, after the sign flip; degenerate triangles and front faces,
    // which the renderer culls, are skipped.
    if (!(screen > 0)) continue;
    const double minX = std::min({w[0].x, w[1].x, w[2].x}), maxX = std::max({w[0].x, w[1].x, w[2].x});
    const double minY = std::min({w[0].y, w[1].y, w[2].y}), maxY = std::max({w[0].y, w[1].y, w[2].y});
    // A bounding-box test: a triangle wholly left, right, below or above the viewport is dropped,
    // while one whose box only touches the viewport is kept.
    if (maxX < x0 || minX > x1 || maxY < y0 || minY > y1) continue;
    // Area in texels: for a 1000 x 500 picture, legs of 0.5 in u and v give 500 and 250 texels,
    // and an area of 62500.
    const double texels = std::fabs((u[1] - u[0]) * (v[2] - v[0]) - (u[2] - u[0]) * (v[1] - v[0])) / 2;
    if (!(texels > 1e-9)) continue;
    // The square root turns the area ratio into a length: 40000 pixels over 10000 texels gives 2
    // pixels per texel.
    ratios.push_back(static_cast<float>(std::sqrt(screen / texels)));
  }
  if (ratios.empty()) return 0.0f;
  // The 90th percentile index: 10 ratios give at = 9, 25 give 22; nth_element puts that ratio in
  // place without a full sort.
  const std::size_t at = ratios.size() * 9 / 10;
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(at), ratios.end());
  return ratios[at];
}

int TextureHalvings(float pixelsPerTexel, int current) {
  int h = std::clamp(current, 0, kMaxTextureHalvings);
  // A zero, negative or NaN density (no triangle shows) asks for the full picture.
  if (!(pixelsPerTexel > 0)) return 0;
  while (h > 0 && pixelsPerTexel * static_cast<float>(1 << h) > 1.15f) --h;
  while (h < kMaxTextureHalvings && pixelsPerTexel * static_cast<float>(1 << (h + 1)) <= 0.85f) ++h;
  return h;
}

}  // namespace kv
