#include "render/cpu/sample_map.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "calib/parallel_rows.h"

namespace kv {
namespace {

using Vec3 = std::array<double, 3>;

struct Clip {
  double x, y, z, w;
};

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Dot(const Vec3& a, double x, double y) { return a[0] * x + a[1] * y + a[2]; }

// a0 e0 + a1 e1 + a2 e2: a vertex attribute's numerator plane.
Vec3 Weighted(const Vec3 e[3], double a0, double a1, double a2) {
  Vec3 r;
  for (int i = 0; i < 3; ++i) r[i] = a0 * e[0][i] + a1 * e[1][i] + a2 * e[2][i];
  return r;
}

// The window pixels a triangle may cover: inclusive ranges, y counted from the bottom.
struct Bounds {
  int x0, x1, y0, y1;
};

// One triangle ready to rasterise. With h_k the vertices in homogeneous window
// coordinates (x w, y w, w), edge[k] . (x, y, 1) is the k-th barycentric weight of
// the point seen at pixel (x, y) times a factor common to the three (Olano and
// Greer's homogeneous rasterisation: no clipping needed, vertices behind the eye
// included). A pixel lies on the triangle, in front of the eye, when the three have
// the sign of the determinant (negative: only back faces are kept).
struct Triangle {
  Vec3 edge[3];
  Vec3 depth;          // z / w at the pixel (clip-space depth)
  Vec3 u, v;           // numerators of the picture position, in 1/256 pixels
  Vec3 ub, vb, seamX;  // lens B's and the model x (blend only)
  Bounds bounds;
  bool live;
  bool nearOrFar;  // a vertex lies beyond the near or the far plane: fragments are tested
};

// The part of a triangle inside the clip volume, in window coordinates; false when
// nothing of it is.
bool VisibleBounds(const Clip in[3], const int vp[4], double* minX, double* maxX, double* minY, double* maxY) {
  auto inside = [](const Clip& c) {
    return c.w > 0 && c.x >= -c.w && c.x <= c.w && c.y >= -c.w && c.y <= c.w && c.z >= -c.w && c.z <= c.w;
  };
  Clip polygon[2][16];
  int n = 3;
  std::copy(in, in + 3, polygon[0]);
  int current = 0;
  if (!(inside(in[0]) && inside(in[1]) && inside(in[2]))) {
    // Sutherland-Hodgman against the six planes of the clip volume.
    for (int plane = 0; plane < 6 && n > 0; ++plane) {
      auto distance = [plane](const Clip& c) {
        switch (plane) {
          case 0: return c.w + c.x;
          case 1: return c.w - c.x;
          case 2: return c.w + c.y;
          case 3: return c.w - c.y;
          case 4: return c.w + c.z;
          default: return c.w - c.z;
        }
      };
      const Clip* from = polygon[current];
      Clip* to = polygon[1 - current];
      int m = 0;
      for (int i = 0; i < n && m + 2 <= 16; ++i) {
        const Clip& a = from[i];
        const Clip& b = from[(i + 1) % n];
        const double da = distance(a), db = distance(b);
        if (da >= 0) to[m++] = a;
        if ((da >= 0) != (db >= 0)) {
          const double t = da / (da - db);
          to[m++] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w)};
        }
      }
      n = m;
      current = 1 - current;
    }
  }
  *minX = *minY = 1e300;
  *maxX = *maxY = -1e300;
  int projected = 0;
  for (int i = 0; i < n; ++i) {
    const Clip& c = polygon[current][i];
    if (!(c.w > 0)) continue;
    const double x = (c.x / c.w * 0.5 + 0.5) * vp[2] + vp[0];
    const double y = (c.y / c.w * 0.5 + 0.5) * vp[3] + vp[1];
    *minX = std::min(*minX, x), *maxX = std::max(*maxX, x);
    *minY = std::min(*minY, y), *maxY = std::max(*maxY, y);
    ++projected;
  }
  return projected > 0;
}

// Picture positions as stored: rounded, kept far from the integer limits.
std::int32_t ToFixed(double v) {
  if (!(v > -1e9)) return -1000000000;
  if (!(v < 1e9)) return 1000000000;
  // Rounded half up (floor of v + 0.5), without a call into the maths library.
  const double r = v + 0.5;
  const auto i = static_cast<std::int32_t>(r);
  return i > r ? i - 1 : i;
}

class Rasteriser {
 public:
  Rasteriser(const ViewGeometry& g, int width, int height, int pictureWidth, int pictureHeight)
      : g_(g), width_(width), height_(height), scaleU_(pictureWidth * 256.0), scaleV_(pictureHeight * 256.0) {
    // The product of projection and model-view, column-major.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) {
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += static_cast<double>(g.projection[r + 4 * k]) * g.modelView[k + 4 * c];
        pmv_[r + 4 * c] = sum;
      }
    // Fragments land within the viewport and the window.
    region_.x0 = std::max(g.viewport[0], 0);
    region_.x1 = std::min(g.viewport[0] + g.viewport[2], width) - 1;
    region_.y0 = std::max(g.viewport[1], 0);
    region_.y1 = std::min(g.viewport[1] + g.viewport[3], height) - 1;
  }

  void SetUp(int first, int last, Triangle* out) const {
    for (int t = first; t < last; ++t) SetUpOne(t, &out[t]);
  }

  // Rows [begin, end) of the map, top first, from the triangles listed (in drawing
  // order) that reach them.
  void Rasterise(const std::vector<Triangle>& triangles, const std::vector<int>& listed, int begin, int end,
                 SampleMap* map) const {
    const bool blend = map->Blends();
    for (int row = begin; row < end; ++row) {
      const size_t at = static_cast<size_t>(row) * width_;
      std::fill(map->a.begin() + at, map->a.begin() + at + width_, SamplePosition{kNoSample, 0});
      if (blend) std::fill(map->weightB.begin() + at, map->weightB.begin() + at + width_, 0);
    }
    // Window rows (counted from the bottom) of these map rows.
    const int low = height_ - end, high = height_ - 1 - begin;
    for (int index : listed) {
      const Triangle& t = triangles[static_cast<size_t>(index)];
      const int y0 = std::max(t.bounds.y0, low), y1 = std::min(t.bounds.y1, high);
      for (int wy = y0; wy <= y1; ++wy) {
        const double py = wy + 0.5;
        // Each edge's value along the row: a x + c, the same products for the two
        // triangles that share the edge (with opposite signs), so no pixel falls
        // between them.
        const double c0 = t.edge[0][1] * py + t.edge[0][2];
        const double c1 = t.edge[1][1] * py + t.edge[1][2];
        const double c2 = t.edge[2][1] * py + t.edge[2][2];
        const size_t rowAt = static_cast<size_t>(height_ - 1 - wy) * width_;
        // The row's span: each edge bounds x from one side (a pixel of margin either
        // way; the test below decides).
        double from = t.bounds.x0, to = t.bounds.x1;
        bool empty = false;
        for (int k = 0; k < 3; ++k) {
          const double a = t.edge[k][0], c = k == 0 ? c0 : k == 1 ? c1 : c2;
          if (a > 0) to = std::min(to, -c / a - 0.5 + 1);
          else if (a < 0) from = std::max(from, -c / a - 0.5 - 1);
          else if (c > 0) empty = true;
        }
        if (empty || !(from <= to)) continue;
        const int x0 = std::max(t.bounds.x0, static_cast<int>(std::ceil(from)));
        const int x1 = std::min(t.bounds.x1, static_cast<int>(std::floor(to)));
        for (int wx = x0; wx <= x1; ++wx) {
          const double px = wx + 0.5;
          const double e0 = t.edge[0][0] * px + c0;
          const double e1 = t.edge[1][0] * px + c1;
          const double e2 = t.edge[2][0] * px + c2;
          if (e0 > 0 || e1 > 0 || e2 > 0) continue;
          const double sum = e0 + e1 + e2;
          if (!(sum < 0)) continue;
          if (t.nearOrFar) {
            const double z = Dot(t.depth, px, py);
            if (!(z >= -1 && z <= 1)) continue;
          }
          const double inverse = 1.0 / sum;
          const size_t i = rowAt + wx;
          int weight = 0;
          if (blend) {
            // Lens B's weight: 0.5 - x / 0.11 within 0 .. 1, as the seam program blends.
            const double x = Dot(t.seamX, px, py) * inverse;
            weight = static_cast<int>(std::clamp(0.5 - x / (2.0 * kSeamHalfWidth), 0.0, 1.0) * kBlendOne + 0.5);
            map->weightB[i] = static_cast<std::uint16_t>(weight);
          }
          const SamplePosition b = weight > 0 ? SamplePosition{ToFixed(Dot(t.ub, px, py) * inverse),
                                                               ToFixed(Dot(t.vb, px, py) * inverse)}
                                              : SamplePosition{0, 0};
          if (weight == kBlendOne) {
            map->a[i] = b;
          } else {
            map->a[i] = {ToFixed(Dot(t.u, px, py) * inverse), ToFixed(Dot(t.v, px, py) * inverse)};
            if (weight > 0) map->b[i] = b;
          }
        }
      }
    }
  }

 private:
  Clip Transform(int vertex) const {
    const float* p = g_.positions + 3 * static_cast<size_t>(vertex);
    double c[4];
    for (int r = 0; r < 4; ++r) c[r] = pmv_[r] * p[0] + pmv_[r + 4] * p[1] + pmv_[r + 8] * p[2] + pmv_[r + 12];
    return {c[0], c[1], c[2], c[3]};
  }

  void SetUpOne(int t, Triangle* out) const {
    out->live = false;
    const int* vp = g_.viewport;
    int index[3];
    Clip clip[3];
    Vec3 h[3];
    for (int k = 0; k < 3; ++k) {
      index[k] = g_.indices[3 * static_cast<size_t>(t) + k];
      clip[k] = Transform(index[k]);
      const Clip& c = clip[k];
      h[k] = {(c.x + c.w) * 0.5 * vp[2] + vp[0] * c.w, (c.y + c.w) * 0.5 * vp[3] + vp[1] * c.w, c.w};
    }
    out->edge[0] = Cross(h[1], h[2]);
    out->edge[1] = Cross(h[2], h[0]);
    out->edge[2] = Cross(h[0], h[1]);
    const double det = h[0][0] * out->edge[0][0] + h[0][1] * out->edge[0][1] + h[0][2] * out->edge[0][2];
    // Counter-clockwise in the window (a positive determinant) is a front face: culled,
    // as are triangles seen edge-on.
    if (!(det < 0)) return;
    if (region_.x0 > region_.x1 || region_.y0 > region_.y1) return;
    double minX, maxX, minY, maxY;
    if (!VisibleBounds(clip, vp, &minX, &maxX, &minY, &maxY)) return;
    // Pixel i is covered when its centre i + 0.5 is; a pixel of margin either way.
    auto low = [](double v, int limit) { return v < limit ? limit : static_cast<int>(std::floor(v - 0.5)); };
    auto high = [](double v, int limit) { return v > limit ? limit : static_cast<int>(std::ceil(v - 0.5)); };
    Bounds& b = out->bounds;
    b.x0 = std::max(low(minX, region_.x0), region_.x0);
    b.x1 = std::min(high(maxX, region_.x1), region_.x1);
    b.y0 = std::max(low(minY, region_.y0), region_.y0);
    b.y1 = std::min(high(maxY, region_.y1), region_.y1);
    if (b.x0 > b.x1 || b.y0 > b.y1) return;
    out->nearOrFar = false;
    for (const Clip& c : clip) out->nearOrFar |= !(c.w > 0 && c.z >= -c.w && c.z <= c.w);
    const Vec3* e = out->edge;
    out->depth = Weighted(e, clip[0].z / det, clip[1].z / det, clip[2].z / det);
    const float* uv = g_.uv;
    out->u = Weighted(e, uv[2 * index[0]] * scaleU_, uv[2 * index[1]] * scaleU_, uv[2 * index[2]] * scaleU_);
    out->v = Weighted(e, uv[2 * index[0] + 1] * scaleV_, uv[2 * index[1] + 1] * scaleV_,
                      uv[2 * index[2] + 1] * scaleV_);
    if (g_.uvB) {
      const float* b2 = g_.uvB;
      out->ub = Weighted(e, b2[2 * index[0]] * scaleU_, b2[2 * index[1]] * scaleU_, b2[2 * index[2]] * scaleU_);
      out->vb = Weighted(e, b2[2 * index[0] + 1] * scaleV_, b2[2 * index[1] + 1] * scaleV_,
                         b2[2 * index[2] + 1] * scaleV_);
      const float* p = g_.positions;
      out->seamX = Weighted(e, p[3 * index[0]], p[3 * index[1]], p[3 * index[2]]);
    }
    out->live = true;
  }

  const ViewGeometry& g_;
  const int width_, height_;
  const double scaleU_, scaleV_;
  double pmv_[16];
  Bounds region_;
};

}  // namespace

void BuildSampleMap(const ViewGeometry& g, int width, int height, int pictureWidth, int pictureHeight,
                    SampleMap* map) {
  const size_t pixels = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
  map->width = width;
  map->height = height;
  map->a.resize(pixels);
  const bool blend = g.uvB != nullptr;
  map->b.resize(blend ? pixels : 0);
  map->weightB.resize(blend ? pixels : 0);
  if (pixels == 0) return;
  const Rasteriser rasteriser(g, width, height, pictureWidth, pictureHeight);
  const int count = g.indices && g.positions && g.uv ? g.indexCount / 3 : 0;
  std::vector<Triangle> triangles(static_cast<size_t>(count));
  ForEachRowRange(count, 1, [&](int first, int last) { rasteriser.SetUp(first, last, triangles.data()); });
  // The triangles each band of rows shows, in drawing order (a later triangle covers
  // an earlier one), so that a band reads only its own.
  constexpr int kBandRows = 8;
  const int bandCount = (height + kBandRows - 1) / kBandRows;
  std::vector<std::vector<int>> bands(static_cast<size_t>(bandCount));
  for (int t = 0; t < count; ++t) {
    const Triangle& triangle = triangles[static_cast<size_t>(t)];
    if (!triangle.live) continue;
    // Window rows count from the bottom, map rows from the top.
    const int first = (height - 1 - triangle.bounds.y1) / kBandRows;
    const int last = (height - 1 - triangle.bounds.y0) / kBandRows;
    for (int band = first; band <= last; ++band) bands[static_cast<size_t>(band)].push_back(t);
  }
  ForEachRowRange(bandCount, 1, [&](int firstBand, int endBand) {
    for (int band = firstBand; band < endBand; ++band)
      rasteriser.Rasterise(triangles, bands[static_cast<size_t>(band)], band * kBandRows,
                           std::min(height, (band + 1) * kBandRows), map);
  });
}

}  // namespace kv
