/*
 * Builds, for each pixel of a camera frame, the equirectangular scene coordinate it sees, then
 * renders frames by sampling a scene through that map. The constructor fills u_ and v_ once,
 * either through the single-lens curve or by rasterising both lenses' texture grids, and every
 * write goes through SetDirection. Render and SceneCoordinates only read the map afterwards, and
 * both treat u_ still at -1 as a pixel no lens reaches. Render also scales the second lens's half
 * of the frame per channel.
 */
#include "tools/samplegen/camera_view.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "calib/calibration.h"
#include "calib/fisheye_mapping.h"
#include "calib/lens_curves.h"
#include "calib/lens_models.h"
#include "calib/record_scaling.h"

namespace kv::samplegen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double Rad(double degrees) { return degrees * kPi / 180.0; }

struct Vec3 {
  double x, y, z;
};

// The sphere's direction of a grid point as the shape models take it: polar angle
// theta from +x, azimuth phi (degrees).
Vec3 ModelDirection(double thetaDeg, double phiDeg) {
  const double t = Rad(thetaDeg), p = Rad(phiDeg);
  // Theta 0 gives +x for any phi, while theta 90 with phi 90 gives (0, 1, 0).
  return {std::cos(t), std::sin(p) * std::sin(t), std::cos(p) * std::sin(t)};
}

}  // namespace

CameraView::CameraView(const CameraSetup& setup, int width, int height, bool photo)
    : width_(width),
      height_(height),
      u_(static_cast<size_t>(width) * height, -1.0f),
      v_(static_cast<size_t>(width) * height, 0.0f) {
  // cameraType 1 selects the single-lens map, and any other value selects the double one. Only the
  // double case keeps the second lens's channel factors. A frame taller than wide is taken as two
  // halves stacked vertically, otherwise as two halves side by side.
  if (setup.cameraType == 1) {
    MapSingleFisheye(setup, photo);
  } else {
    MapDoubleFisheye(setup, photo);
    for (int c = 0; c < 3; ++c) secondLens_[c] = setup.secondLens[c];
    secondBelow_ = height > width;
  }
}

void CameraView::SetDirection(int x, int y, double north, double east, double up) {
  // A zero vector leaves the pixel at its initial u of -1, which marks it as unseen.
  const double length = std::sqrt(north * north + east * east + up * up);
  if (length <= 0) return;
  const double azimuth = std::atan2(east, north);                  // east of north
  const double polar = std::acos(std::clamp(up / length, -1.0, 1.0));  // from the zenith
  const size_t i = static_cast<size_t>(y) * width_ + x;
  // Azimuth in [-pi, pi] maps to u in [0, 1], and a value of 1 wraps to 0 so u stays below 1. For
  // example, north (azimuth 0) lands at u 0.5 and east (pi/2) at u 0.75.
  float u = static_cast<float>((azimuth + kPi) / (2 * kPi));
  if (u >= 1.0f) u -= 1.0f;
  u_[i] = u;
  // v runs from 0 at the zenith to 1 at the nadir.
  v_[i] = static_cast<float>(polar / kPi);
}

// A single fisheye looks straight up. A pixel at image angle phi (x right, y down)
// and lens angle theta sees polar angle theta and azimuth pi - phi.
void CameraView::MapSingleFisheye(const CameraSetup& setup, bool photo) {
  const ScaledCircle c = photo ? ScaleSingleRecordForPhoto(setup.single, width_, height_)
                               : ScaleSingleRecordForVideo(setup.single, width_, height_);
  const float* thetaTable = SingleFisheyeTheta();
  const float* radiusTable = SingleFisheyeRadius();
  // The scale makes the curve's last radius equal the image circle's radius c.r, so the table
  // holds radii in pixels.
  const float scale = c.r / radiusTable[kSingleFisheyeCurveSize - 1];
  // The curve inverted by a fine table: radius of every 0.01 degree up to 96 degrees.
  std::vector<float> radii(9601);
  // The lower_bound lookup below relies on these radii rising with the angle.
  for (size_t i = 0; i < radii.size(); ++i)
    radii[i] = EvaluateLensCurve(thetaTable, radiusTable, kSingleFisheyeCurveSize,
                                 static_cast<float>(Rad(i * 0.01)), scale);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const double dx = x - c.x, dy = y - c.y;
      const double rad = std::sqrt(dx * dx + dy * dy);
      if (rad > c.r) continue;  // outside the image circle
      // k is the first table entry not below rad. A pixel beyond the 96-degree entry is left
      // unseen. Otherwise the angle is interpolated linearly between entries k-1 and k. For
      // example, r0 100, r1 102, rad 101 and k 500 give (499 + 0.5) * 0.01 = 4.995 degrees.
      const size_t k = static_cast<size_t>(std::lower_bound(radii.begin(), radii.end(), rad) - radii.begin());
      if (k >= radii.size()) continue;
      double thetaDeg = k * 0.01;
      if (k > 0) {
        const double r0 = radii[k - 1], r1 = radii[k];
        thetaDeg = (k - 1 + (r1 > r0 ? (rad - r0) / (r1 - r0) : 0.0)) * 0.01;
      }
      const double theta = Rad(thetaDeg);
      // Image y points down, so atan2(dy, dx) measures the angle clockwise on screen. Subtracting
      // it from pi gives the azimuth. For example, a pixel straight right of the centre (angle 0)
      // sees azimuth pi, which is south.
      const double azimuth = kPi - std::atan2(dy, dx);
      SetDirection(x, y, std::sin(theta) * std::cos(azimuth), std::sin(theta) * std::sin(azimuth),
                   std::cos(theta));
    }
  }
}

// A double fisheye: the first lens looks north, the second south, both upright. Every
// cell of both texture grids is drawn as two triangles carrying the directions of
// their corners, so each pixel gets the direction the player's mesh gives it.
void CameraView::MapDoubleFisheye(const CameraSetup& setup, bool photo) {
  std::vector<float> front(kDoubleGridFloats), back(kDoubleGridFloats);
  // The lens-model flag is applied only to video; photos always build the grids with false.
  const bool flag = !photo && LensModelFlag(setup.dual.lLensModel);
  BuildDoubleFisheyeGrids(setup.dual, width_, height_, kGridColumns, kDoubleGridRows, front.data(),
                          back.data(), flag);
  struct Corner {
    double x, y;
    Vec3 d;
  };
  auto corner = [&](const std::vector<float>& grid, int row, int col, double thetaDeg) {
    // Each grid point holds two floats, x then y in pixels, stored row by row with kGridColumns
    // points per row. Its direction comes from its row's theta and an azimuth of col * 2 degrees.
    const size_t i = (static_cast<size_t>(row) * kGridColumns + col) * 2;
    return Corner{grid[i], grid[i + 1], ModelDirection(thetaDeg, col * 2.0)};
  };
  auto fill = [&](const Corner& a, const Corner& b, const Corner& c) {
    // area is twice the signed triangle area, so the weights below come out positive inside for
    // either winding. Near-degenerate triangles are skipped before the division.
    const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (std::fabs(area) < 1e-9) return;
    // The box is clamped to the frame, and pixel centres are tested at +0.5.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const double wa = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
        const double wb = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
        const double wc = 1.0 - wa - wb;
        // The small tolerance lets pixels on a shared edge be filled by at least one triangle.
        // Where triangles overlap, the later one overwrites the earlier.
        if (wa < -1e-6 || wb < -1e-6 || wc < -1e-6) continue;
        // The blended direction is not unit length. SetDirection divides by the length, so it need
        // not be.
        const Vec3 d{wa * a.d.x + wb * b.d.x + wc * c.d.x, wa * a.d.y + wb * b.d.y + wc * c.d.y,
                     wa * a.d.z + wb * b.d.z + wc * c.d.z};
        // The sphere's x axis looks north, z east and y up.
        SetDirection(x, y, d.x, d.z, d.y);
      }
    }
  };
  // Lens 0's rows start at theta 0 and lens 1's at theta 78. Each further row adds 2 degrees.
  for (int lens = 0; lens < 2; ++lens) {
    const std::vector<float>& grid = lens == 0 ? front : back;
    const double firstTheta = lens == 0 ? 0.0 : 78.0;
    for (int row = 0; row + 1 < kDoubleGridRows; ++row) {
      for (int col = 0; col + 1 < kGridColumns; ++col) {
        const Corner p00 = corner(grid, row, col, firstTheta + row * 2.0);
        const Corner p01 = corner(grid, row, col + 1, firstTheta + row * 2.0);
        const Corner p10 = corner(grid, row + 1, col, firstTheta + row * 2.0 + 2.0);
        const Corner p11 = corner(grid, row + 1, col + 1, firstTheta + row * 2.0 + 2.0);
        // Each cell is split along its p00–p11 diagonal into two triangles.
        fill(p00, p01, p11);
        fill(p00, p11, p10);
      }
    }
  }
}

bool CameraView::SceneCoordinates(int x, int y, float* u, float* v) const {
  const size_t i = static_cast<size_t>(y) * width_ + x;
  // x and y must lie inside the frame, because they are not checked. A negative u marks a pixel
  // that no lens covers.
  if (u_[i] < 0) return false;
  *u = u_[i];
  *v = v_[i];
  return true;
}

QImage CameraView::Render(const QImage& scene, double yawDegrees) const {
  QImage frame(width_, height_, QImage::Format_RGB32);
  frame.fill(Qt::black);
  const int sw = scene.width(), sh = scene.height();
  // The yaw is added to u as a fraction of a turn, so 90 degrees shifts u by 0.25. u - floor(u)
  // then wraps it back into [0, 1), including for negative yaw.
  const float shift = static_cast<float>(yawDegrees / 360.0);
  for (int y = 0; y < height_; ++y) {
    auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
    for (int x = 0; x < width_; ++x) {
      const size_t i = static_cast<size_t>(y) * width_ + x;
      if (u_[i] < 0) continue;
      float u = u_[i] + shift;
      u -= std::floor(u);
      // Bilinear sampling, wrapping around in azimuth.
      const float fx = u * sw - 0.5f, fy = std::clamp(v_[i] * sh - 0.5f, 0.0f, sh - 1.0f);
      const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(fy);
      const float ax = fx - x0, ay = fy - y0;
      const int xa = (x0 + sw) % sw, xb = (x0 + 1) % sw, yb = std::min(y0 + 1, sh - 1);
      const QRgb* r0 = reinterpret_cast<const QRgb*>(scene.constScanLine(y0));
      const QRgb* r1 = reinterpret_cast<const QRgb*>(scene.constScanLine(yb));
      // mix interpolates the 8-bit channel selected by shiftBits (16 red, 8 green, 0 blue) and
      // rounds to the nearest value.
      auto mix = [&](int shiftBits) {
        auto ch = [&](QRgb p) { return static_cast<float>((p >> shiftBits) & 0xFF); };
        const float top = ch(r0[xa]) * (1 - ax) + ch(r0[xb]) * ax;
        const float bottom = ch(r1[xa]) * (1 - ax) + ch(r1[xb]) * ax;
        return static_cast<int>(top * (1 - ay) + bottom * ay + 0.5f);
      };
      out[x] = qRgb(mix(16), mix(8), mix(0));
    }
  }
  // The factors can differ from 1 only for a double fisheye. In that case the lower half (stacked
  // frames) or the right half is multiplied per channel and clamped to 0..255.
  if (secondLens_[0] != 1.0 || secondLens_[1] != 1.0 || secondLens_[2] != 1.0) {
    auto scale = [](int v, double f) { return std::clamp(static_cast<int>(v * f + 0.5), 0, 255); };
    for (int y = secondBelow_ ? height_ / 2 : 0; y < height_; ++y) {
      auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
      for (int x = secondBelow_ ? 0 : width_ / 2; x < width_; ++x)
        out[x] = qRgb(scale(qRed(out[x]), secondLens_[0]), scale(qGreen(out[x]), secondLens_[1]),
                      scale(qBlue(out[x]), secondLens_[2]));
    }
  }
  return frame;
}

}  // namespace kv::samplegen
