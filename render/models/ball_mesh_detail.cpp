#include "render/models/ball_mesh_detail.h"

#include <algorithm>
#include <cmath>

namespace kv {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr int kSteps[] = {4, 2};  // the coarser column steps tried, each a multiple of the next
constexpr int kMaxRingStep = 4;   // kept rings at most 8 degrees apart: the triangles stay compact

class Rings {
 public:
  explicit Rings(const BallMeshInput& in)
      : in_(in), stride_(in.slices + 1), ringAngle_(kPi / (in.rings - 1)) {}

  // The lens coordinate sets (0: first lens, 1: second) a ring has.
  bool Has(int set, int ring) const {
    return set == 0 ? in_.uv && ring <= in_.lastUvRing : in_.uvB && ring >= in_.firstUvBRing;
  }
  const float* At(int set, int ring, int column) const {
    return (set == 0 ? in_.uv : in_.uvB) + (static_cast<std::size_t>(ring) * stride_ + column) * 2;
  }
  // Pixels between point p and the point a fraction t of the way from a to b.
  double OffBy(const float* p, const float* a, const float* b, double t) const {
    const double x = (p[0] - (a[0] + (b[0] - a[0]) * t)) * in_.width;
    const double y = (p[1] - (a[1] + (b[1] - a[1]) * t)) * in_.height;
    return std::hypot(x, y);
  }

  // Whether ring `ring` can take every `step`-th point: the points between lie
  // within `limit` pixels of the straight edge, counting that the edge's middle lies
  // nearer the axis than the ring (a chord of a small circle), which moves it
  // towards the neighbouring ring.
  bool ColumnStepFits(int ring, int step, double limit) const {
    const double theta = ring * ringAngle_;
    const double half = kPi * step / in_.slices;
    const double inward = std::fabs(theta - std::atan2(std::sin(theta) * std::cos(half), std::cos(theta)));
    for (int set = 0; set < 2; ++set) {
      if (!Has(set, ring)) continue;
      const int before = ring > 0 && Has(set, ring - 1) ? ring - 1 : ring;
      const int after = Has(set, ring + 1) && ring + 1 < in_.rings ? ring + 1 : ring;
      for (int c = 0; c < in_.slices; c += step) {
        double worst = 0;
        for (int k = 1; k < step; ++k)
          worst = std::max(worst, OffBy(At(set, ring, c + k), At(set, ring, c), At(set, ring, c + step),
                                        static_cast<double>(k) / step));
        // Pixels per radian across the rings, at this point.
        const double across =
            after > before ? OffBy(At(set, after, c), At(set, before, c), At(set, before, c), 0) /
                                 ((after - before) * ringAngle_)
                           : 0;
        if (worst + inward * across > limit) return false;
      }
    }
    return true;
  }

  int Stride() const { return stride_; }
  int Count() const { return in_.rings; }

 private:
  const BallMeshInput& in_;
  int stride_;
  double ringAngle_;
};

// The triangles between kept rings a and b (a < b), rings a and b taking every
// sa-th and sb-th point, appended to out as indices.
void AppendStrip(int a, int b, int sa, int sb, int slices, int stride, std::vector<std::uint16_t>* out) {
  auto add = [out](int p, int q, int r) {
    out->push_back(static_cast<std::uint16_t>(p));
    out->push_back(static_cast<std::uint16_t>(q));
    out->push_back(static_cast<std::uint16_t>(r));
  };
  auto top = [&](int c) { return a * stride + c; };
  auto bottom = [&](int c) { return b * stride + c; };
  const int g = std::max(sa, sb);
  for (int c = 0; c < slices; c += g) {
    const int mid = c + g / 2;
    if (sa == sb) {
      add(top(c), top(c + g), bottom(c));
      add(bottom(c), top(c + g), bottom(c + g));
    } else if (sa > sb) {  // one edge above, several below: fans from its two ends
      for (int j = c; j < mid; j += sb) add(bottom(j), top(c), bottom(j + sb));
      add(top(c), top(c + g), bottom(mid));
      for (int j = mid; j < c + g; j += sb) add(bottom(j), top(c + g), bottom(j + sb));
    } else {
      for (int j = c; j < mid; j += sa) add(top(j), top(j + sa), bottom(c));
      add(bottom(c), top(mid), bottom(c + g));
      for (int j = mid; j < c + g; j += sa) add(top(j), top(j + sa), bottom(c + g));
    }
  }
}

// Whether every point left out under the triangles lies within `limit` pixels of
// where they put it, the triangles taken over the grid of rings and points (a pole,
// being one point, sits over the middle of the edge across from it).
bool TrianglesFit(const Rings& rings, const std::vector<std::uint16_t>& triangles, double limit) {
  const int stride = rings.Stride();
  const int lastRing = rings.Count() - 1;
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    double r[3], col[3];
    int ring[3];
    for (int k = 0; k < 3; ++k) {
      ring[k] = triangles[t + k] / stride;
      r[k] = ring[k];
      col[k] = triangles[t + k] % stride;
    }
    for (int k = 0; k < 3; ++k)
      if (ring[k] == 0 || ring[k] == lastRing) col[k] = (col[(k + 1) % 3] + col[(k + 2) % 3]) / 2;
    const double det = (r[1] - r[0]) * (col[2] - col[0]) - (r[2] - r[0]) * (col[1] - col[0]);
    if (det == 0) continue;
    const int lowRing = *std::min_element(ring, ring + 3), highRing = *std::max_element(ring, ring + 3);
    const int lowColumn = static_cast<int>(std::floor(*std::min_element(col, col + 3)));
    const int highColumn = static_cast<int>(std::ceil(*std::max_element(col, col + 3)));
    for (int set = 0; set < 2; ++set) {
      if (!rings.Has(set, lowRing) || !rings.Has(set, highRing)) continue;
      const float* p[3];
      for (int k = 0; k < 3; ++k) p[k] = rings.At(set, 0, triangles[t + k]);  // vertex index = ring * stride + column
      for (int m = lowRing; m <= highRing; ++m) {
        for (int c = lowColumn; c <= highColumn; ++c) {
          const double b1 = ((m - r[0]) * (col[2] - col[0]) - (r[2] - r[0]) * (c - col[0])) / det;
          const double b2 = ((r[1] - r[0]) * (c - col[0]) - (m - r[0]) * (col[1] - col[0])) / det;
          const double b0 = 1 - b1 - b2;
          if (b0 < -1e-9 || b1 < -1e-9 || b2 < -1e-9) continue;
          const float* want = rings.At(set, m, c);
          float got[2];
          for (int i = 0; i < 2; ++i)
            got[i] = static_cast<float>(b0 * p[0][i] + b1 * p[1][i] + b2 * p[2][i]);
          if (rings.OffBy(want, got, got, 0) > limit) return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

std::vector<std::uint16_t> BallMeshIndices(const BallMeshInput& in, int keepFirst, int keepLast, double tolerancePx) {
  std::vector<std::uint16_t> out;
  if (in.rings < 2 || in.slices <= 0) return out;
  const Rings rings(in);
  const int stride = rings.Stride();
  const bool stepsFit = in.slices % 4 == 0;
  // A quarter of the tolerance for the points left out along a ring; the whole of
  // it for each point under the triangles, checked on the triangles themselves.
  const double limit = tolerancePx / 4;
  // Each ring's coarsest column step, worked out once: the search below tries each
  // ring several times, as the next ring and as a farther one.
  std::vector<int> steps(static_cast<std::size_t>(in.rings), 1);
  for (int r = 0; stepsFit && r < in.rings; ++r) {
    for (int s : kSteps) {
      if (rings.ColumnStepFits(r, s, limit)) {
        steps[static_cast<std::size_t>(r)] = s;
        break;
      }
    }
  }
  auto stepOf = [&](int r) { return steps[static_cast<std::size_t>(r)]; };

  // From each ring kept, the farthest next one (at most kMaxRingStep on, never across
  // the band) whose triangles put every point left out within the tolerance.
  std::vector<std::uint16_t> strip;
  int a = 0, sa = stepOf(0);
  while (a < in.rings - 1) {
    int b = a + 1, sb = stepOf(a + 1);
    for (int to = std::min(a + kMaxRingStep, in.rings - 1); to > a + 1 && stepsFit; --to) {
      bool crossesBand = false;
      for (int r = a + 1; r < to; ++r) crossesBand = crossesBand || (r >= keepFirst && r <= keepLast);
      if (crossesBand) continue;
      const int st = stepOf(to);
      strip.clear();
      AppendStrip(a, to, sa, st, in.slices, stride, &strip);
      if (TrianglesFit(rings, strip, tolerancePx)) {
        b = to;
        sb = st;
        break;
      }
    }
    AppendStrip(a, b, sa, sb, in.slices, stride, &out);
    a = b;
    sa = sb;
  }
  return out;
}

}  // namespace kv
