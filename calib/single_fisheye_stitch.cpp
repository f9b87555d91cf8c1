/*
 * Maps each pixel of an equirectangular output to a fixed-point position in a single fisheye
 * photo, then resamples an I420 picture through that map. The record overload of
 * BuildSingleFisheyeMap scales the record's circle to the photo and hands it to the circle
 * overload. That overload checks its inputs, fills the map with kNoSource and derives the curve
 * scale from the circle's radius. It then fills rows through one of three builders: turned,
 * vertical (0 and 180) or horizontal (90 and 270). ResampleSingleFisheye needs a map built for the
 * destination's size and reads it row by row.
 */
#include "calib/single_fisheye_stitch.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "calib/lens_curves.h"
#include "calib/parallel_rows.h"
#include "calib/record_scaling.h"
#include "calib/stitch_angles.h"

namespace kv {
namespace {

using stitch::AzimuthOf;
using stitch::Guard;
using stitch::kPi;

// The sentinel entry; ResampleSingleFisheye treats any entry with a negative x or y as having no
// source.
constexpr SingleMapEntry kNoSource = {-1, -1};

// Radius in source pixels of a ray theta radians off the lens axis, read from the lens curve
// tables with the scale that BuildSingleFisheyeMap derives from the circle.
float CurveRadius(float theta, float scale) {
  return EvaluateLensCurve(SingleFisheyeTheta(), SingleFisheyeRadius(), kSingleFisheyeCurveSize, theta, scale);
}

// Rotations 0 and 180: theta per row, the angle in the image per column; rows the
// lens does not reach (radius not below the circle's) have no source.
void BuildVerticalRows(const ScaledCircle& c, float scale, int rotation, int sourceWidth, int sourceHeight,
                       int outputWidth, double step, const std::vector<double>& cosPhi,
                       const std::vector<double>& sinPhi, int rowBegin, int rowEnd, SingleMapEntry* map) {
  // Bounds in the same fixed point as the stored entries, so the test compares like with like: a
  // 4000-pixel-wide source gives maxX = 3999 x 256 = 1023744.
  const long long maxX = static_cast<long long>(sourceWidth - 1) * 256;
  const long long maxY = static_cast<long long>(sourceHeight - 1) * 256;
  for (int i = rowBegin; i < rowEnd; ++i) {
    SingleMapEntry* out = map + static_cast<std::size_t>(i) * outputWidth;
    // Theta is taken at the row's centre. At rotation 0 it grows downward from the axis at the
    // top; at 180 the axis sits at the bottom. With outputWidth 4000, step is about 0.00157, and
    // row 0 has theta of about 0.00079 at rotation 0 and about pi - 0.00079 at 180.
    const double theta = rotation == 0 ? (i + 0.5) * step : kPi - (i + 0.5) * step;
    const float rad = CurveRadius(static_cast<float>(theta), scale);
    // The negated test also sends a NaN radius to the black-row branch.
    if (!(rad < c.r)) {
      std::fill(out, out + outputWidth, kNoSource);
      continue;
    }
    for (int j = 0; j < outputWidth; ++j) {
      // The cosine and sine come from the per-column tables, so each row costs one curve lookup.
      // The cast truncates toward zero.
      const long long x = static_cast<long long>((c.x + rad * cosPhi[static_cast<std::size_t>(j)]) * 256);
      const long long y = static_cast<long long>((c.y + rad * sinPhi[static_cast<std::size_t>(j)]) * 256);
      // A position equal to maxX is the last column with a zero fraction, so
      // ResampleSingleFisheye's neighbour clamp keeps reads inside the picture.
      const bool inside = x >= 0 && x <= maxX && y >= 0 && y <= maxY;
      out[j] = inside ? SingleMapEntry{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)} : kNoSource;
    }
  }
}

// Rotations 90 and 270: the lens looks at the horizon; every pixel is a direction in
// the lens's frame (a right, b down in the image, z along the axis).
void BuildHorizontalRows(const ScaledCircle& c, float scale, int rotation, int sourceWidth, int sourceHeight,
                         int outputWidth, double step, int rowBegin, int rowEnd, SingleMapEntry* map) {
  for (int i = rowBegin; i < rowEnd; ++i) {
    SingleMapEntry* out = map + static_cast<std::size_t>(i) * outputWidth;
    // At rotation 90, row 0 has beta near pi, so b = cos(beta) is near -1 and the top row looks up
    // in the image. At 270 the order is reversed.
    const double beta = rotation == 90 ? kPi - (i + 0.5) * step : (i + 0.5) * step;
    // Guard keeps sin(beta) away from zero, so the direction computed below never lands exactly on
    // the plane through the lens's axis.
    const double sinBeta = Guard(std::sin(beta)), cosBeta = std::cos(beta);
    for (int j = 0; j < outputWidth; ++j) {
      // Longitude runs from -pi to pi across the row at 90, and the reverse way at 270. The centre
      // column has lambda near 0, so z = sin(beta) and it looks along the axis.
      const double lambda = rotation == 90 ? -kPi + (j + 0.5) * step : kPi - (j + 0.5) * step;
      const double cosLambda = Guard(std::cos(lambda));
      // (a, b, z) is a unit direction in the lens's frame, since sin^2(beta)(sin^2 + cos^2 of
      // lambda) + cos^2(beta) = 1, apart from the small change Guard makes.
      const double a = sinBeta * std::sin(lambda), b = cosBeta, z = sinBeta * cosLambda;
      // The clamp keeps acos defined when rounding or Guard pushes z just past +-1. Directions
      // behind the lens get a theta above pi / 2.
      const double theta = std::acos(std::clamp(z, -1.0, 1.0));
      const double phi = AzimuthOf(a, b);
      const double rad = CurveRadius(static_cast<float>(theta), scale);
      const double x = c.x + rad * std::cos(phi), y = c.y + rad * std::sin(phi);
      // Only the picture's bounds are tested here, in floating point, before the conversion to
      // fixed point below.
      const bool inside = x >= 0 && x <= sourceWidth - 1 && y >= 0 && y <= sourceHeight - 1;
      out[j] = inside ? SingleMapEntry{static_cast<std::int32_t>(x * 256), static_cast<std::int32_t>(y * 256)}
                      : kNoSource;
    }
  }
}

// Any rotation with the user's turn m on top: each output pixel's direction (x east,
// y up, z front) turned by m, then placed in the lens's image as the rotation's own
// rows place it.
void BuildTurnedRows(const ScaledCircle& c, float scale, int rotation, int sourceWidth, int sourceHeight,
                     int outputWidth, double step, const double m[3][3], int rowBegin, int rowEnd,
                     SingleMapEntry* map) {
  const long long maxX = static_cast<long long>(sourceWidth - 1) * 256;
  const long long maxY = static_cast<long long>(sourceHeight - 1) * 256;
  for (int i = rowBegin; i < rowEnd; ++i) {
    SingleMapEntry* out = map + static_cast<std::size_t>(i) * outputWidth;
    // Colatitude from the zenith at row 0: up is the direction's y component and sc scales its
    // horizontal part.
    const double colat = (i + 0.5) * step, sc = std::sin(colat), up = std::cos(colat);
    for (int j = 0; j < outputWidth; ++j) {
      // Longitude runs from -pi at the left edge to pi at the right. The centre column has lon
      // near 0, giving o = (0, up, sc), which points to the front.
      const double lon = (j + 0.5) * step - kPi;
      const double o[3] = {sc * std::sin(lon), up, sc * std::cos(lon)};
      // The turned direction m x o, one row of m per component.
      const double x = m[0][0] * o[0] + m[0][1] * o[1] + m[0][2] * o[2];
      const double y = m[1][0] * o[0] + m[1][1] * o[1] + m[1][2] * o[2];
      const double z = m[2][0] * o[0] + m[2][1] * o[1] + m[2][2] * o[2];
      double theta, phi;
      if (rotation == 0 || rotation == 180) {
        // Looking up (0) or down (180): theta from the axis, phi against the longitude.
        theta = std::acos(std::clamp(rotation == 0 ? y : -y, -1.0, 1.0));
        // atan2(x, z) is the turned direction's longitude, so with no turn this gives pi - lon at
        // 0 and pi + lon at 180. These are the same angles as BuildSingleFisheyeMap's column
        // tables: 2 pi - (j + 0.5) step and (j + 0.5) step.
        phi = rotation == 0 ? kPi - std::atan2(x, z) : kPi + std::atan2(x, z);
      } else {
        // Looking to the front, upright (90) or upside down (270).
        const double a = rotation == 90 ? x : -x, b = rotation == 90 ? -y : y;
        theta = std::acos(std::clamp(z, -1.0, 1.0));
        phi = AzimuthOf(a, b);
      }
      const float rad = CurveRadius(static_cast<float>(theta), scale);
      const long long px = static_cast<long long>((c.x + rad * std::cos(phi)) * 256);
      const long long py = static_cast<long long>((c.y + rad * std::sin(phi)) * 256);
      // Unlike the vertical rows, the radius test and the bounds test are combined per pixel.
      const bool inside = rad < c.r && px >= 0 && px <= maxX && py >= 0 && py <= maxY;
      out[j] = inside ? SingleMapEntry{static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)} : kNoSource;
    }
  }
}

}  // namespace

// Scales the record's circle for a photo of this source size, then builds as for an already scaled
// circle.
bool BuildSingleFisheyeMap(const SingleFisheyeCameraPara& record, int sourceWidth, int sourceHeight,
                           int outputWidth, int outputHeight, int rotation,
                           std::vector<SingleMapEntry>* map, const StitchTurn& turn) {
  return BuildSingleFisheyeMap(ScaleSingleRecordForPhoto(record, sourceWidth, sourceHeight), sourceWidth,
                               sourceHeight, outputWidth, outputHeight, rotation, map, turn);
}

bool BuildSingleFisheyeMap(const ScaledCircle& c, int sourceWidth, int sourceHeight, int outputWidth,
                           int outputHeight, int rotation, std::vector<SingleMapEntry>* map,
                           const StitchTurn& turn) {
  // The checks run in order: rotation, turn, sizes, allocation, circle. A bad circle therefore
  // returns false after the map is already sized and filled with kNoSource.
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return false;
  StitchTurn normalized = turn;
  // The build uses the normalized copy; a turn that NormalizeTurn refuses fails the build.
  if (!NormalizeTurn(&normalized)) return false;
  if (sourceWidth <= 0 || sourceHeight <= 0 || outputWidth <= 0 || outputHeight <= 0) return false;
  try {
    // The product is taken in size_t, so large sides do not overflow int. A failed allocation
    // becomes false instead of an exception.
    map->assign(static_cast<std::size_t>(outputWidth) * outputHeight, kNoSource);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The negated test also rejects a NaN radius.
  if (!(c.r > 0) || !std::isfinite(c.r)) return false;
  // Chosen so the curve's last tabulated radius lands on the circle's radius.
  const float scale = c.r / SingleFisheyeRadius()[kSingleFisheyeCurveSize - 1];
  // One step serves both axes, so pixels are square in angle. A 4096-wide output has a step of
  // about 0.001534 radians, and 2048 rows span pi.
  const double step = 2 * kPi / outputWidth;
  SingleMapEntry* out = map->data();
  // The turned builder handles every rotation itself, so rotation decides the branch only when
  // there is no turn.
  if (normalized.IsTurned()) {
    double m[3][3];
    TurnMatrix(normalized, m);
    // Each call writes only rows [begin, end) of the map and reads m, c and the sizes, which stay
    // fixed while it runs.
    ForEachRowRange(outputHeight, 1, [&](int begin, int end) {
      BuildTurnedRows(c, scale, rotation, sourceWidth, sourceHeight, outputWidth, step, m, begin, end, out);
    });
  } else if (rotation == 0 || rotation == 180) {
    // Column j: phi = 2 pi - (j + 0.5) x step upright, (j + 0.5) x step upside down: every
    // output pixel looks through its centre, so no row lies on the pole.
    std::vector<double> cosPhi(static_cast<std::size_t>(outputWidth)), sinPhi(static_cast<std::size_t>(outputWidth));
    // Phi depends on the column alone, so its cosine and sine are computed once and shared by
    // every row.
    for (int j = 0; j < outputWidth; ++j) {
      const double phi = rotation == 0 ? 2 * kPi - (j + 0.5) * step : (j + 0.5) * step;
      cosPhi[static_cast<std::size_t>(j)] = std::cos(phi);
      sinPhi[static_cast<std::size_t>(j)] = std::sin(phi);
    }
    ForEachRowRange(outputHeight, 1, [&](int begin, int end) {
      BuildVerticalRows(c, scale, rotation, sourceWidth, sourceHeight, outputWidth, step, cosPhi, sinPhi, begin,
                        end, out);
    });
  } else {
    ForEachRowRange(outputHeight, 1, [&](int begin, int end) {
      BuildHorizontalRows(c, scale, rotation, sourceWidth, sourceHeight, outputWidth, step, begin, end, out);
    });
  }
  return true;
}

// The map must hold width x height entries of dst, and both pictures are I420.
void ResampleSingleFisheye(const std::vector<SingleMapEntry>& map, const YuvPlanes& src, const YuvPlanes& dst) {
  const int width = dst.width[0], height = dst.height[0];
  const int sw = src.width[0], sh = src.height[0];
  // Chroma is written only on even luma rows, at chroma row i / 2.
  ForEachRowRange(height, 2, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const SingleMapEntry* row = map.data() + static_cast<std::size_t>(i) * width;
      std::uint8_t* luma = dst.plane[0] + static_cast<std::size_t>(i) * dst.stride[0];
      for (int j = 0; j < width; ++j) {
        const SingleMapEntry e = row[j];
        if (e.x < 0 || e.y < 0) {
          luma[j] = 0;
          continue;
        }
        // Splits the fixed point into whole pixels and 8-bit fractions. For example, e.x = 1000 x
        // 256 + 64 gives x = 1000 and fx = 64, a quarter of the way to x + 1.
        const int x = e.x >> 8, y = e.y >> 8, fx = e.x & 255, fy = e.y & 255;
        // The right and lower neighbours stay inside the picture on its last column
        // and row (their weight is 0 there).
        const int x1 = std::min(x + 1, sw - 1), y1 = std::min(y + 1, sh - 1);
        const std::uint8_t* r0 = src.plane[0] + static_cast<std::size_t>(y) * src.stride[0];
        const std::uint8_t* r1 = src.plane[0] + static_cast<std::size_t>(y1) * src.stride[0];
        // Each horizontal blend stays within 255 x 256. With samples 100 and 200 and fx = 128, top
        // = 38400, which is 150 x 256.
        const unsigned top = r0[x] * (256u - fx) + r0[x1] * static_cast<unsigned>(fx);
        const unsigned bottom = r1[x] * (256u - fx) + r1[x1] * static_cast<unsigned>(fx);
        // The weights sum to 65536, and 32768 rounds to nearest. Continuing the example with
        // bottom = top, (256 x 38400 + 32768) >> 16 = 150.
        luma[j] = static_cast<std::uint8_t>(((256u - fy) * top + static_cast<unsigned>(fy) * bottom + 32768u) >> 16);
      }
      // Odd rows share the chroma that their even row above has already written.
      if (i & 1) continue;
      // Chroma of each 2 x 2 block: the source sample under the top-left pixel.
      for (int k = 1; k < 3; ++k) {
        std::uint8_t* out = dst.plane[k] + static_cast<std::size_t>(i / 2) * dst.stride[k];
        for (int j = 0; j < width; j += 2) {
          const SingleMapEntry e = row[j];
          if (e.x < 0 || e.y < 0) {
            // 128 is neutral chroma, so uncovered blocks come out black.
            out[j / 2] = 128;
            continue;
          }
          // The chroma position is half of the luma position's whole pixel, clamped to the chroma
          // plane.
          const int cx = std::min((e.x >> 8) / 2, src.width[k] - 1), cy = std::min((e.y >> 8) / 2, src.height[k] - 1);
          out[j / 2] = src.plane[k][static_cast<std::size_t>(cy) * src.stride[k] + cx];
        }
      }
    }
  });
}

}  // namespace kv
