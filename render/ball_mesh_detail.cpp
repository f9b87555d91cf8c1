#include "render/ball_mesh_detail.h"

#include <algorithm>
#include <cmath>

namespace kv {
namespace {

constexpr int kSteps[] = {4, 2};  // the coarser column steps tried, each a multiple of the next

class Rings {
 public:
  explicit Rings(const BallMeshInput& in)
      : in_(in), stride_(in.slices + 1), ringAngle_(3.14159265358979 / (in.rings - 1)) {}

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
    const double half = 3.14159265358979 * step / in_.slices;
    const double inward = std::fabs(theta - std::atan2(std::sin(theta) * std::cos(half), std::cos(theta)));
    for (int set = 0; set < 2; ++set) {
      if (!Has(set, ring)) continue;
      const int before = Has(set, ring - 1) && ring > 0 ? ring - 1 : ring;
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

  // Whether ring `ring` can be left out between its neighbours. Rings meet the
  // points of a column on one great circle (through both lens axes), so the edges
  // between the neighbours bend with the sphere and only the lens decides.
  bool RingSkipFits(int ring, double limit) const {
    bool checked = false;
    for (int set = 0; set < 2; ++set) {
      if (!Has(set, ring)) continue;
      checked = true;
      if (!Has(set, ring - 1) || !Has(set, ring + 1)) return false;
      for (int c = 0; c <= in_.slices; ++c)
        if (OffBy(At(set, ring, c), At(set, ring - 1, c), At(set, ring + 1, c), 0.5) > limit) return false;
    }
    return checked;
  }

  int Stride() const { return stride_; }

 private:
  const BallMeshInput& in_;
  int stride_;
  double ringAngle_;
};

}  // namespace

std::vector<std::uint16_t> BallMeshIndices(const BallMeshInput& in, int keepFirst, int keepLast, double tolerancePx) {
  std::vector<std::uint16_t> out;
  if (in.rings < 2 || in.slices <= 0 || !in.positions) return out;
  const Rings rings(in);
  const bool stepsFit = in.slices % 4 == 0;
  const double limit = stepsFit ? tolerancePx / 4 : -1;

  std::vector<int> kept{0};
  for (int r = 1; r + 1 < in.rings; ++r) {
    const bool mustKeep = (r >= keepFirst && r <= keepLast) || kept.back() != r - 1;
    if (mustKeep || !rings.RingSkipFits(r, limit)) kept.push_back(r);
  }
  kept.push_back(in.rings - 1);

  std::vector<int> step(static_cast<std::size_t>(in.rings), 1);
  for (int r : kept) {
    for (int s : kSteps) {
      if (stepsFit && rings.ColumnStepFits(r, s, limit)) {
        step[static_cast<std::size_t>(r)] = s;
        break;
      }
    }
  }

  const int stride = rings.Stride();
  auto add = [&out](int a, int b, int c) {
    out.push_back(static_cast<std::uint16_t>(a));
    out.push_back(static_cast<std::uint16_t>(b));
    out.push_back(static_cast<std::uint16_t>(c));
  };
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    const int a = kept[i], b = kept[i + 1];
    auto top = [&](int c) { return a * stride + c; };
    auto bottom = [&](int c) { return b * stride + c; };
    const int sa = step[static_cast<std::size_t>(a)], sb = step[static_cast<std::size_t>(b)];
    const int g = std::max(sa, sb);
    for (int c = 0; c < in.slices; c += g) {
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
  return out;
}

}  // namespace kv
