/*
 * Generates the geometry of each view mode and steps its view once per drawn frame. The base class
 * sizes the positions, texture coordinates and indices from slices and stacks when it is built.
 * Each GenerateMesh then fills them and calls BuildIndices, which bumps the mesh revision so that
 * drawings rebuild. Update applies a pending reset, fades the inertia, adds it to yaw and pitch,
 * and lets each model wrap or clamp them. The layer uses yaw differently: a yaw change turns its
 * working grid, rebuilds its texture coordinates and then zeroes yaw.
 */
#include "render/models/shape_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "calib/fisheye_mapping.h"
#include "render/models/ball_mesh_detail.h"

namespace kv {
namespace {

// The generators' constants, as the models have always used them.
constexpr double kPi = 3.1415926;
constexpr double kTwoPi = 6.2831852;
constexpr double kHalfPi = 1.5707963;

// Whole degrees, remainder 360 with the sign of the dividend (-370.7 gives -10).
float WholeDegreesMod360(float v) { return static_cast<float>(std::fmod(std::trunc(v), 360.0)); }

// Velocities below 0.1 in size stop; others fade by 2 % per frame.
void Decay(float& v) {
  // A velocity of 1.0 takes about 114 frames to fall below 0.1 and stop.
  if (v > -0.1f && v < 0.1f) v = 0;
  else v *= 0.98f;
}

}  // namespace

CShapeModel::CShapeModel(int s, int t, bool secondUv)
    : slices_(static_cast<std::int16_t>(s)), stacks_(static_cast<std::int16_t>(t)) {
  // There are (slices + 1) x (stacks + 1) vertices, with the seam column repeated. The sphere's
  // 180 x 91 gives 181 x 92 = 16652 vertices, which fits in 16-bit indices.
  const size_t vertices = static_cast<size_t>(s + 1) * (t + 1);
  positions_.assign(vertices * 3, 0.0f);
  uv_.assign(vertices * 2, 0.0f);
  if (secondUv) uvB_.assign(vertices * 2, 0.0f);
  indices_.assign(static_cast<size_t>(6) * s * t, 0);
}

// The base model generates nothing, so its arrays keep the zeros they were built with.
void CShapeModel::GenerateMesh(const float*, int, int, int, const float*) {}

void CShapeModel::SetFov(float value) {
  view_.resetPending = false;
  view_.fov = value;
}

void CShapeModel::SetFovClamped(float value) {
  view_.resetPending = false;
  view_.fov = value;
  if (view_.fov < view_.minFov) view_.fov = view_.minFov;
  if (view_.fov > view_.maxFov) view_.fov = view_.maxFov;
}

void CShapeModel::Update(bool) {
  // The reset runs first, and the velocity is faded before it is added, so a velocity under 0.1
  // moves nothing in this frame.
  if (view_.resetPending) ResetView();
  Decay(view_.yawVelocity);
  Decay(view_.pitchVelocity);
  view_.yaw += view_.yawVelocity;
  NormalizeYaw();
  view_.pitch += view_.pitchVelocity;
  NormalizePitch();
}

void CShapeModel::BuildIndices(int rows) {
  ++meshRevision_;
  indexCount_ = 0;
  const int stride = slices_ + 1;
  // Rows - 1 bands of quads, two triangles each; with stride 181 the first quad is 0, 1, 181 and
  // 181, 1, 182.
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c < slices_; ++c) {
      const int base = stride * r + c;
      const int quad[6] = {base, base + 1, base + stride, base + stride, base + 1, base + stride + 1};
      for (int v : quad) indices_[static_cast<size_t>(indexCount_++)] = static_cast<std::uint16_t>(v);
    }
  }
}

// ---- Sphere ----

CBallModel::CBallModel(Kind kind)
    : CShapeModel(180, 91, true), pitchLimited_(kind == kTile), homePitchDown_(kind == kPlanet) {
  eyeZ_ = -1.3f;
  nearPlane_ = 0.5f;
  view_.yaw = 90;
  // The planet starts a quarter turn below the default pitch, which matches its ResetView.
  view_.pitch = homePitchDown_ ? defaultPitch_ - 90 : defaultPitch_;
}

void CBallModel::GenerateMesh(const float* gridA, int count, int width, int height, const float* gridB) {
  const int stride = slices_ + 1;
  auto vertex = [&](int ring, int p, double x, double y, double z, double radius) {
    float* v = &positions_[(static_cast<size_t>(ring) * stride + p) * 3];
    v[0] = static_cast<float>(x * radius);
    v[1] = static_cast<float>(y * radius);
    v[2] = static_cast<float>(z * radius);
  };
  // Both grids present means a double fisheye; otherwise the sphere is equirectangular.
  if (gridA && gridB && count >= 1) {
    // Double fisheye: the sphere's axis is x, the first lens's axis.
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    auto pointOnRing = [&](int ring, int p) {
      // Theta runs over 0..pi across rings 0..stacks - 1, that is 0..90, so this path uses only
      // rings 0..90.
      const double theta = static_cast<double>(ring) / (stacks_ - 1) * kPi;
      // The 45 slices cancel the quarter-turn offset, so phi is 0 at the first slice.
      const double phi = static_cast<double>(p + 45) / slices_ * kTwoPi - kHalfPi;
      vertex(ring, p, std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi) * std::sin(theta), 1.0);
    };
    auto copyUv = [&](std::vector<float>& target, int ring, const float* pairs) {
      for (int p = 0; p < stride; ++p) {
        float* t = &target[(static_cast<size_t>(ring) * stride + p) * 2];
        t[0] = pairs[p * 2] / w;
        t[1] = pairs[p * 2 + 1] / h;
      }
    };
    // Rings 0..45 take their positions and coordinates from the first lens.
    const int half = stacks_ / 2;  // rings 0..45 come from the first lens
    for (int ring = 0; ring <= half; ++ring) {
      for (int p = 0; p < stride; ++p) pointOnRing(ring, p);
      copyUv(uv_, ring, gridA + static_cast<size_t>(ring) * stride * 2);
    }
    // GridA has 52 rings, so its rings 46..51 give the first lens's coordinates over sphere rings
    // 46..51 as well.
    for (int ring = half + 1; ring <= half + 6; ++ring)  // the first lens's share of the band
      copyUv(uv_, ring, gridA + static_cast<size_t>(ring) * stride * 2);
    // GridB ring k lands on sphere ring 39 + k, so gridB rings 0..51 cover sphere rings 39..90,
    // and rings 39..51 have coordinates from both lenses.
    for (int k = 0; k < 7; ++k)  // the second lens's share of the band, rings 39..45
      copyUv(uvB_, 39 + k, gridB + static_cast<size_t>(k) * stride * 2);
    for (int ring = half + 1; ring <= 90; ++ring) {
      for (int p = 0; p < stride; ++p) pointOnRing(ring, p);
      copyUv(uvB_, ring, gridB + static_cast<size_t>(ring - 39) * stride * 2);
    }
    BuildIndices(91);
    // Fewer triangles where the lenses allow; the blend band (rings 41..49, with
    // a margin) keeps all of its rings.
    sparseIndices_ = BallMeshIndices({uv_.data(), uvB_.data(), slices_, 91, half + 6, 39, w, h}, 41, 49);
    return;
  }
  // Equirectangular: the axis is y, radius 0.9, texture coordinates span the frame.
  sparseIndices_.clear();
  for (int r = 0; r <= stacks_; ++r) {
    const double theta = static_cast<double>(r) / stacks_ * kPi;
    for (int c = 0; c < stride; ++c) {
      const double phi = static_cast<double>(c) / slices_ * kTwoPi - kHalfPi;
      // The axis is y, so ring 0 is the top pole at y = 0.9. Its u runs as c / 180 and its v as r
      // / 91, spanning the frame.
      vertex(r, c, std::cos(phi) * std::sin(theta), std::cos(theta), std::sin(phi) * std::sin(theta), 0.9);
      float* t = &uv_[(static_cast<size_t>(r) * stride + c) * 2];
      t[0] = static_cast<float>(static_cast<double>(c) / slices_);
      t[1] = static_cast<float>(static_cast<double>(r) / stacks_);
    }
  }
  BuildIndices(stacks_ + 1);
}

void CBallModel::NormalizeYaw() {
  // Yaw wraps by jumping to the other end: -3 becomes 360 and 365 becomes 0.
  if (view_.yaw < 0) view_.yaw = 360;
  else if (view_.yaw > 360) view_.yaw = 0;
}

void CBallModel::NormalizePitch() {
  // The tile stays within a half turn on its side: -90..90, or 90..270 when flipped.
  if (pitchLimited_)
    view_.pitch = view_.flipped ? std::clamp(view_.pitch, 90.0f, 270.0f) : std::clamp(view_.pitch, -90.0f, 90.0f);
  // The fraction is dropped here: a pitch of 45.7 becomes 45.
  view_.pitch = WholeDegreesMod360(view_.pitch);
}

void CBallModel::ResetView() {
  view_.fov = view_.defaultFov;
  view_.yaw = 90;
  view_.pitch = view_.flipped ? 180 : defaultPitch_;
  view_.resetPending = false;
  // The planet's home is a quarter turn lower on either side.
  if (homePitchDown_) view_.pitch -= 90;
}

// ---- Half sphere and dome ----

CHalfBallModel::CHalfBallModel() : CShapeModel(180, 48, false) {
  eyeZ_ = -1.3f;
  nearPlane_ = 0.1f;
  view_.yaw = 0;
  view_.pitch = defaultPitch_;
}

void CHalfBallModel::GenerateMesh(const float* gridA, int count, int width, int height, const float*) {
  const int stride = slices_ + 1;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  int next = 0;  // float index into gridA
  for (int r = 0; r <= stacks_; ++r) {
    // Dividing by 90 rather than by stacks makes rows 0..48 span 0 to 96 degrees from the pole, a
    // little past the equator.
    const double theta = static_cast<double>(r) / 90 * kPi;
    for (int c = 0; c < stride; ++c) {
      const double phi = static_cast<double>(c) / slices_ * kTwoPi - kHalfPi;
      const size_t i = static_cast<size_t>(r) * stride + c;
      positions_[i * 3] = static_cast<float>(std::cos(phi) * std::sin(theta));
      positions_[i * 3 + 1] = static_cast<float>(std::cos(theta));
      positions_[i * 3 + 2] = static_cast<float>(std::sin(phi) * std::sin(theta));
      // Pairs are read in order while count lasts; 49 rows of 181 points need 17738 floats, which
      // is within a full grid.
      if (gridA && next + 1 < count) {
        uv_[i * 2] = gridA[next] / w;
        uv_[i * 2 + 1] = gridA[next + 1] / h;
        next += 2;
      }
    }
  }
  BuildIndices(stacks_ + 1);
}

void CHalfBallModel::NormalizeYaw() { view_.yaw = WholeDegreesMod360(view_.yaw); }

void CHalfBallModel::NormalizePitch() { view_.pitch = WholeDegreesMod360(view_.pitch); }

void CHalfBallModel::ResetView() {
  view_.fov = view_.defaultFov;
  view_.yaw = 0;
  // When flipped, the half ball's home pitch is 270.
  view_.pitch = view_.flipped ? defaultPitch_ + 180 : defaultPitch_;
  view_.resetPending = false;
}

CIndomeModel::CIndomeModel() {
  view_.yaw = 0;
  view_.pitch = 0;
}

void CIndomeModel::NormalizePitch() {
  // The pitch is kept within 5..65, or within 115..175 when flipped, so a home pitch of 0 or 180
  // is pulled to 5 or 175 at the next step.
  view_.pitch = view_.flipped ? std::clamp(view_.pitch, 115.0f, 175.0f) : std::clamp(view_.pitch, 5.0f, 65.0f);
  view_.pitch = WholeDegreesMod360(view_.pitch);
}

void CIndomeModel::ResetView() {
  view_.fov = view_.defaultFov;
  view_.yaw = 0;
  view_.pitch = view_.flipped ? 180 : 0;
  view_.resetPending = false;
  // Unlike the other models, the dome's reset also stops its inertia.
  view_.yawVelocity = view_.pitchVelocity = 0;
}

// ---- Layer ----

CLayerModel::CLayerModel() : CShapeModel(90, 79, false) {
  eyeZ_ = -1.0f;
  nearPlane_ = 0.1f;
  view_.yaw = 0;
  view_.pitch = 180;
}

void CLayerModel::GenerateMesh(const float* gridA, int count, int width, int height, const float*) {
  // Every new mesh puts the layer's fov back to 80.
  view_.fov = 80;
  textureWidth_ = width;
  textureHeight_ = height;
  if (!gridA || count < 1) return;
  // Later grids are copied only up to the float count of the first grid.
  if (grid_.empty()) {
    // The working copies are made once, with the size of the first grid.
    gridFloatCount_ = count;
    grid_.assign(static_cast<size_t>(count), 0.0f);
    scratchA_.assign(static_cast<size_t>(count), 0.0f);
    scratchB_.assign(static_cast<size_t>(count), 0.0f);
    mirrored_.assign(static_cast<size_t>(count), 0.0f);
  }
  std::memcpy(grid_.data(), gridA, sizeof(float) * static_cast<size_t>(std::min(count, gridFloatCount_)));
  const int stride = slices_ + 1;
  for (int r = 0; r <= stacks_; ++r) {
    // Rows 0..39 run y from -39/80 up to 0, and rows 40..79 run from 0 to 39/80, so rows 39 and 40
    // both sit at y = 0.
    const float y = r < 40 ? -((39.0f - r) / 80.0f) : -((40.0f - r) / 80.0f);
    for (int c = 0; c < stride; ++c) {
      float* v = &positions_[(static_cast<size_t>(r) * stride + c) * 3];
      // X runs from 0.465 at column 0 down to -0.465 at column 90, mirrored left to right.
      v[0] = -((c - 45.0f) / 90.0f) * 0.93f;
      v[1] = y;
      v[2] = 0;
    }
  }
  BuildUv(grid_.data());
  BuildIndices(stacks_ + 1);
}

void CLayerModel::BuildUv(const float* source) {
  ++meshRevision_;
  const int stride = slices_ + 1;
  const float w = static_cast<float>(textureWidth_), h = static_cast<float>(textureHeight_);
  for (int r = 0; r <= stacks_; ++r) {
    // Upper band: rings 9..48 over azimuth 0..180; lower band: the same rings beyond.
    const int ring = r < 40 ? 9 + r : r - 31;
    const int firstPoint = r < 40 ? 0 : 90;
    for (int c = 0; c < stride; ++c) {
      const float* pair = source + (static_cast<size_t>(ring) * 181 + firstPoint + c) * 2;
      float* t = &uv_[(static_cast<size_t>(r) * stride + c) * 2];
      t[0] = pair[0] / w;
      t[1] = pair[1] / h;
    }
  }
}

void CLayerModel::ShiftRings(int step) {
  // Before the first grid arrives there is nothing to turn.
  if (grid_.empty()) return;
  if (ringsFlipped_) step = -step;
  // RotateGridColumns writes into a scratch buffer, and the result is copied back, so the 49 rings
  // of grid_ hold the total turn.
  std::vector<float>& scratch = scratchToggle_ ? scratchB_ : scratchA_;
  scratchToggle_ = !scratchToggle_;
  RotateGridColumns(grid_.data(), scratch.data(), 181, 49, step);
  std::memcpy(grid_.data(), scratch.data(), sizeof(float) * 181 * 49 * 2);
  // The mirrored copy feeds only the coordinates; grid_ stays unmirrored for the next shift.
  if (ringsFlipped_) {
    FlipGrid(grid_.data(), 181, 49, mirrored_.data());
    BuildUv(mirrored_.data());
  } else {
    BuildUv(grid_.data());
  }
}

void CLayerModel::NormalizeYaw() {
  // The shift uses the integer part of yaw; yaw is zeroed afterwards, so the next frame's yaw is a
  // fresh step.
  if (view_.yaw != lastYawStep_) {
    uvDirty_ = true;
    lastYawStep_ = view_.yaw;
    ShiftRings(static_cast<int>(view_.yaw));
  }
  view_.yaw = 0;
}

void CLayerModel::ResetView() {
  // The fov moves one degree per frame towards the default, and the reset ends within one degree;
  // from 80 to 85 it takes five frames.
  if (view_.fov > view_.defaultFov) view_.fov -= 1;
  if (view_.fov < view_.defaultFov) view_.fov += 1;
  if (std::fabs(view_.fov - view_.defaultFov) < 1) view_.resetPending = false;
}

void CLayerModel::Update(bool flip) {
  CShapeModel::Update(flip);
  // On a change of flag, the rings shift once more by the last yaw step, negated when flipped, and
  // the coordinates are rebuilt, from the mirrored grid when flipped.
  if (flip != ringsFlipped_) {
    ringsFlipped_ = flip;
    uvDirty_ = true;
    ShiftRings(static_cast<int>(lastYawStep_));
  }
}

}  // namespace kv
