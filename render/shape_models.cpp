/*
 * Builds the meshes and tracks the view angles for the panorama shapes: a full sphere, a half
 * sphere, a dome that limits pitch, and a flat layer. The base constructor sizes the vertex, UV
 * and index arrays from slices and stacks. GenerateMesh in each subclass fills positions and UVs
 * from lens grids given in pixels, dividing by the texture size, and BuildIndices then writes two
 * triangles per quad. Once per frame, Update applies a pending reset, decays the velocities, adds
 * them to yaw and pitch, and lets each shape's Normalize methods wrap or clamp the angles.
 */
#include "render/shape_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "calib/fisheye_mapping.h"
#include "render/ball_mesh_detail.h"

namespace kv {
namespace {

// The generators' constants, as the models have always used them.
constexpr double kPi = 3.1415926;
// kTwoPi is exactly twice kPi, and kHalfPi exactly half of it, so the angles the meshes derive
// from these constants line up with each other.
constexpr double kTwoPi = 6.2831852;
constexpr double kHalfPi = 1.5707963;

// Whole degrees, remainder 360 with the sign of the dividend (-370.7 gives -10).
float WholeDegreesMod360(float v) { return static_cast<float>(std::fmod(std::trunc(v), 360.0)); }

// Velocities below 0.1 in size stop; others fade by 2 % per frame.
void Decay(float& v) {
  // A velocity of 0.05 becomes 0 on this call, while 1.0 becomes 0.98.
  if (v > -0.1f && v < 0.1f) v = 0;
  else v *= 0.98f;
}

}  // namespace

// Each ring holds slices + 1 points and there are stacks + 1 rings, so the seam column and the
// closing ring are duplicated. The sphere gets 181 x 92 = 16652 vertices and 6 x 180 x 91 = 98280
// index slots.
CShapeModel::CShapeModel(float diagonal, int s, int t, bool secondUv)
    : viewDiagonal(diagonal), halfDiagonal(diagonal / 2), slices(static_cast<std::int16_t>(s)),
      stacks(static_cast<std::int16_t>(t)) {
  const size_t vertices = static_cast<size_t>(s + 1) * (t + 1);
  positions.assign(vertices * 3, 0.0f);
  uv.assign(vertices * 2, 0.0f);
  if (secondUv) uvB.assign(vertices * 2, 0.0f);
  indices.assign(static_cast<size_t>(6) * s * t, 0);
}

// The base shape has no geometry; each subclass fills the arrays itself.
void CShapeModel::GenerateMesh(const float*, int, int, int, const float*) {}

void CShapeModel::SetFov(float value) {
  resetPending = false;
  fov = value;
}

// Setting the field of view directly cancels a pending reset, so the reset cannot undo it on the
// next Update.
void CShapeModel::SetFovClamped(float value) {
  resetPending = false;
  fov = value;
  if (fov < minFov) fov = minFov;
  if (fov > maxFov) fov = maxFov;
}

void CShapeModel::Update(bool) {
  // The reset runs before the velocities are applied, so a reset frame still carries any remaining
  // motion.
  if (resetPending) ResetView();
  Decay(yawVelocity);
  Decay(pitchVelocity);
  yaw += yawVelocity;
  NormalizeYaw();
  pitch += pitchVelocity;
  NormalizePitch();
}

// The indices are 16-bit, so the vertex count must stay at or below 65536; the sphere's 16652
// fits. After rows rings the loop has written 6 x slices x (rows - 1) indices.
void CShapeModel::BuildIndices(int rows) {
  indexCount = 0;
  const int stride = slices + 1;
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c < slices; ++c) {
      const int base = stride * r + c;
      const int quad[6] = {base, base + 1, base + stride, base + stride, base + 1, base + stride + 1};
      for (int v : quad) indices[static_cast<size_t>(indexCount++)] = static_cast<std::uint16_t>(v);
    }
  }
}

// ---- Sphere ----

CBallModel::CBallModel(float diagonal) : CShapeModel(diagonal, 180, 91, true) {
  eyeZ = -1.3f;
  nearPlane = 0.5f;
  yaw = 90;
  pitch = defaultPitch;
}

void CBallModel::GenerateMesh(const float* gridA, int count, int width, int height, const float* gridB) {
  const int stride = slices + 1;
  auto vertex = [&](int ring, int p, double x, double y, double z, double radius) {
    float* v = &positions[(static_cast<size_t>(ring) * stride + p) * 3];
    v[0] = static_cast<float>(x * radius);
    v[1] = static_cast<float>(y * radius);
    v[2] = static_cast<float>(z * radius);
  };
  // In this branch both grids are read with slices + 1 pixel pairs per ring. gridA supplies rings
  // 0..51 and gridB supplies rings 39..90, so rings 39..51 carry coordinates from both lenses.
  if (gridA && gridB && count >= 1) {
    // Double fisheye: the sphere's axis is x, the first lens's axis.
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    auto pointOnRing = [&](int ring, int p) {
      // theta runs over rings 0..90 because stacks - 1 is 90. Ring 45 lands at theta = pi / 2,
      // where x = cos(theta) = 0, the plane the fragment program blends across.
      const double theta = static_cast<double>(ring) / (stacks - 1) * kPi;
      // Shifting p by 45 puts point 0 at phi = 45 / 180 x 2 pi - pi / 2 = 0.
      const double phi = static_cast<double>(p + 45) / slices * kTwoPi - kHalfPi;
      vertex(ring, p, std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi) * std::sin(theta), 1.0);
    };
    auto copyUv = [&](std::vector<float>& target, int ring, const float* pairs) {
      for (int p = 0; p < stride; ++p) {
        float* t = &target[(static_cast<size_t>(ring) * stride + p) * 2];
        t[0] = pairs[p * 2] / w;
        t[1] = pairs[p * 2 + 1] / h;
      }
    };
    const int half = stacks / 2;  // rings 0..45 come from the first lens
    for (int ring = 0; ring <= half; ++ring) {
      for (int p = 0; p < stride; ++p) pointOnRing(ring, p);
      copyUv(uv, ring, gridA + static_cast<size_t>(ring) * stride * 2);
    }
    // Rings 46..51 keep first-lens coordinates in uv, so the triangles of the band can sample both
    // lenses.
    for (int ring = half + 1; ring <= half + 6; ++ring)  // the first lens's share of the band
      copyUv(uv, ring, gridA + static_cast<size_t>(ring) * stride * 2);
    for (int k = 0; k < 7; ++k)  // the second lens's share of the band, rings 39..45
      copyUv(uvB, 39 + k, gridB + static_cast<size_t>(k) * stride * 2);
    for (int ring = half + 1; ring <= 90; ++ring) {
      for (int p = 0; p < stride; ++p) pointOnRing(ring, p);
      copyUv(uvB, ring, gridB + static_cast<size_t>(ring - 39) * stride * 2);
    }
    BuildIndices(91);
    // Fewer triangles where the lenses allow; the blend band (rings 41..49, with
    // a margin) keeps all of its rings.
    sparseIndices = BallMeshIndices({uv.data(), uvB.data(), slices, 91, half + 6, 39, w, h}, 41, 49);
    return;
  }
  // Equirectangular: the axis is y, radius 0.9, texture coordinates span the frame.
  sparseIndices.clear();
  for (int r = 0; r <= stacks; ++r) {
    // Here theta spans rings 0..91 over 0..pi. u and v run from 0 to 1 across the whole frame; for
    // example, column 90 gets u = 0.5.
    const double theta = static_cast<double>(r) / stacks * kPi;
    for (int c = 0; c < stride; ++c) {
      const double phi = static_cast<double>(c) / slices * kTwoPi - kHalfPi;
      vertex(r, c, std::cos(phi) * std::sin(theta), std::cos(theta), std::sin(phi) * std::sin(theta), 0.9);
      float* t = &uv[(static_cast<size_t>(r) * stride + c) * 2];
      t[0] = static_cast<float>(static_cast<double>(c) / slices);
      t[1] = static_cast<float>(static_cast<double>(r) / stacks);
    }
  }
  BuildIndices(stacks + 1);
}

void CBallModel::NormalizeYaw() {
  // Yaw does not wrap by the overshoot: any value below 0 jumps to 360, and any value above 360
  // jumps to 0.
  if (yaw < 0) yaw = 360;
  else if (yaw > 360) yaw = 0;
}

void CBallModel::NormalizePitch() {
  // With limiting on, pitch stays within a half turn around the current orientation; it is then
  // truncated to whole degrees modulo 360.
  if (pitchLimited) pitch = flipped ? std::clamp(pitch, 90.0f, 270.0f) : std::clamp(pitch, -90.0f, 90.0f);
  pitch = WholeDegreesMod360(pitch);
}

void CBallModel::ResetView() {
  fov = defaultFov;
  yaw = 90;
  pitch = flipped ? 180 : defaultPitch;
  resetPending = false;
  // With homePitchDown set, the home view looks 90 degrees lower.
  if (homePitchDown) pitch -= 90;
}

// ---- Half sphere and dome ----

CHalfBallModel::CHalfBallModel(float diagonal) : CShapeModel(diagonal, 180, 48, false) {
  eyeZ = -1.3f;
  nearPlane = 0.1f;
  yaw = 0;
  pitch = defaultPitch;
}

// theta uses r / 90 x pi over rings 0..48, so the mesh reaches 48/90 of a half turn, about 96
// degrees, just past the equator. count counts floats, and pairs are consumed in ring order; once
// they run out, the remaining UVs keep their earlier values.
void CHalfBallModel::GenerateMesh(const float* gridA, int count, int width, int height, const float*) {
  const int stride = slices + 1;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  int next = 0;  // float index into gridA
  for (int r = 0; r <= stacks; ++r) {
    const double theta = static_cast<double>(r) / 90 * kPi;
    for (int c = 0; c < stride; ++c) {
      const double phi = static_cast<double>(c) / slices * kTwoPi - kHalfPi;
      const size_t i = static_cast<size_t>(r) * stride + c;
      positions[i * 3] = static_cast<float>(std::cos(phi) * std::sin(theta));
      positions[i * 3 + 1] = static_cast<float>(std::cos(theta));
      positions[i * 3 + 2] = static_cast<float>(std::sin(phi) * std::sin(theta));
      if (gridA && next + 1 < count) {
        uv[i * 2] = gridA[next] / w;
        uv[i * 2 + 1] = gridA[next + 1] / h;
        next += 2;
      }
    }
  }
  BuildIndices(stacks + 1);
}

void CHalfBallModel::NormalizeYaw() { yaw = WholeDegreesMod360(yaw); }

void CHalfBallModel::NormalizePitch() { pitch = WholeDegreesMod360(pitch); }

void CHalfBallModel::ResetView() {
  fov = defaultFov;
  yaw = 0;
  pitch = flipped ? defaultPitch + 180 : defaultPitch;
  resetPending = false;
}

CIndomeModel::CIndomeModel(float diagonal) : CHalfBallModel(diagonal) {
  yaw = 0;
  pitch = 0;
}

void CIndomeModel::NormalizePitch() {
  // The dome holds pitch within 5..65 degrees, or within 115..175 when flipped.
  pitch = flipped ? std::clamp(pitch, 115.0f, 175.0f) : std::clamp(pitch, 5.0f, 65.0f);
  pitch = WholeDegreesMod360(pitch);
}

void CIndomeModel::ResetView() {
  fov = defaultFov;
  yaw = 0;
  pitch = flipped ? 180 : 0;
  resetPending = false;
  // Unlike the sphere, the dome's reset also stops any motion in progress.
  yawVelocity = pitchVelocity = 0;
}

// ---- Layer ----

CLayerModel::CLayerModel(float diagonal) : CShapeModel(diagonal, 90, 79, false) {
  eyeZ = -1.0f;
  nearPlane = 0.1f;
  yaw = 0;
  pitch = 180;
}

void CLayerModel::GenerateMesh(const float* gridA, int count, int width, int height, const float*) {
  // Every new grid sets the field of view back to 80 degrees.
  fov = 80;
  textureWidth = width;
  textureHeight = height;
  if (!gridA || count < 1) return;
  // The first grid fixes the buffer size, and later grids are copied only up to that size.
  if (grid.empty()) {
    // The working copies are made once, with the size of the first grid.
    gridFloatCount = count;
    grid.assign(static_cast<size_t>(count), 0.0f);
    scratchA.assign(static_cast<size_t>(count), 0.0f);
    scratchB.assign(static_cast<size_t>(count), 0.0f);
    mirrored.assign(static_cast<size_t>(count), 0.0f);
  }
  std::memcpy(grid.data(), gridA, sizeof(float) * static_cast<size_t>(std::min(count, gridFloatCount)));
  const int stride = slices + 1;
  for (int r = 0; r <= stacks; ++r) {
    // A flat sheet built from two bands of rings: rows 0..39 run from y = -39/80 up to 0, and rows
    // 40..79 run from 0 up to 39/80, so rows 39 and 40 meet at y = 0.
    const float y = r < 40 ? -((39.0f - r) / 80.0f) : -((40.0f - r) / 80.0f);
    for (int c = 0; c < stride; ++c) {
      float* v = &positions[(static_cast<size_t>(r) * stride + c) * 3];
      // Column 0 sits at x = 0.465 and column 90 at x = -0.465.
      v[0] = -((c - 45.0f) / 90.0f) * 0.93f;
      v[1] = y;
      v[2] = 0;
    }
  }
  BuildUv(grid.data());
  BuildIndices(stacks + 1);
}

// The source grid has 181 points per ring. Upper rows take rings 9..48 at points 0..90, and lower
// rows take the same rings at points 90..180; row 40, for example, reads ring 9 from point 90.
void CLayerModel::BuildUv(const float* source) {
  const int stride = slices + 1;
  const float w = static_cast<float>(textureWidth), h = static_cast<float>(textureHeight);
  for (int r = 0; r <= stacks; ++r) {
    // Upper band: rings 9..48 over azimuth 0..180; lower band: the same rings beyond.
    const int ring = r < 40 ? 9 + r : r - 31;
    const int firstPoint = r < 40 ? 0 : 90;
    for (int c = 0; c < stride; ++c) {
      const float* pair = source + (static_cast<size_t>(ring) * 181 + firstPoint + c) * 2;
      float* t = &uv[(static_cast<size_t>(r) * stride + c) * 2];
      t[0] = pair[0] / w;
      t[1] = pair[1] / h;
    }
  }
}

// The grid rotates through one of two scratch buffers, used alternately, and is then copied back,
// so the grid must hold at least 181 x 49 pairs. When flipped, the step is negated and UVs come
// from a mirrored copy, while the grid itself stays unmirrored.
void CLayerModel::ShiftRings(int step) {
  if (grid.empty()) return;
  if (flipped) step = -step;
  std::vector<float>& scratch = scratchToggle ? scratchB : scratchA;
  scratchToggle = !scratchToggle;
  RotateGridColumns(grid.data(), scratch.data(), 181, 49, step);
  std::memcpy(grid.data(), scratch.data(), sizeof(float) * 181 * 49 * 2);
  if (flipped) {
    FlipGrid(grid.data(), 181, 49, mirrored.data());
    BuildUv(mirrored.data());
  } else {
    BuildUv(grid.data());
  }
}

// Yaw here is a column shift, not an angle. If yaw becomes 2.7, the grid rotates by 2 columns,
// lastYawStep becomes 2.7 and yaw returns to 0. On the next frame 0 differs from 2.7, so
// ShiftRings(0) rebuilds the UVs and lastYawStep becomes 0.
void CLayerModel::NormalizeYaw() {
  if (yaw != lastYawStep) {
    uvDirty = true;
    lastYawStep = yaw;
    ShiftRings(static_cast<int>(yaw));
  }
  yaw = 0;
}

// The reset eases in steps of one degree per call, so going from 80 to a default of 77 takes three
// frames before resetPending clears.
void CLayerModel::ResetView() {
  if (fov > defaultFov) fov -= 1;
  if (fov < defaultFov) fov += 1;
  if (std::fabs(fov - defaultFov) < 1) resetPending = false;
}

void CLayerModel::Update(bool flip) {
  CShapeModel::Update(flip);
  // A change of orientation rebuilds the UVs from the current grid with the last shift, now
  // mirrored or unmirrored.
  if (flip != flipped) {
    flipped = flip;
    uvDirty = true;
    ShiftRings(static_cast<int>(lastYawStep));
  }
}

}  // namespace kv
