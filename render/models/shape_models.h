#pragma once
// The shape models: the geometry one decoded frame is drawn on, with the viewer's
// orientation on it (ViewState: field of view, yaw, pitch, their inertia, the turn
// over). One model per panoramic view mode; each generates its vertices, texture
// coordinates and 16-bit triangle indices once per opened file. The renderer owns
// the models and alone changes their view; everyone else sees them const.
#include <cstdint>
#include <vector>

#include "render/models/view_state.h"

namespace kv {

// Floats in a texture grid buffer: 52 rings of 181 (x, y) points.
constexpr int kTextureGridFloats = 18824;

class CShapeModel {
 public:
  CShapeModel(int slices, int stacks, bool secondUv);
  virtual ~CShapeModel() = default;
  CShapeModel(const CShapeModel&) = delete;
  CShapeModel& operator=(const CShapeModel&) = delete;

  // The orientation the model is drawn with (what the view shows may differ: the
  // layer always looks at its unwrap, GetYaw and GetPitch).
  const ViewState& View() const { return view_; }
  ViewState& View() { return view_; }
  virtual float GetYaw() const { return view_.yaw; }
  virtual float GetPitch() const { return view_.pitch; }
  // gridA/gridB: texture grids in pixels of a width x height frame (count floats each).
  virtual void GenerateMesh(const float* gridA, int count, int width, int height, const float* gridB);
  virtual void NormalizeYaw() {}
  virtual void NormalizePitch() {}
  virtual void ResetView() {}
  virtual void SetFov(float value);
  // One step of inertia, once per drawn frame.
  virtual void Update(bool flipped);
  virtual void SetEyeDistance(float) {}

  const std::uint16_t* Indices() const { return indices_.data(); }
  int IndexCount() const { return indexCount_; }
  // The same surface with fewer triangles where the lenses allow (the double-fisheye
  // sphere; empty for the others), for views that do not show the sphere's outline.
  const std::vector<std::uint16_t>& SparseIndices() const { return sparseIndices_; }
  const float* Uv() const { return uv_.data(); }
  // The second lens's coordinates; only the sphere has them.
  const float* UvB() const { return uvB_.empty() ? nullptr : uvB_.data(); }
  const float* Positions() const { return positions_.data(); }
  float EyeZ() const { return eyeZ_; }
  float NearPlane() const { return nearPlane_; }
  // Changes whenever the vertices, texture coordinates or triangles change (a new
  // mesh, the layer's turned coordinates), so that a drawing made from them knows
  // when to make its own again.
  unsigned MeshRevision() const { return meshRevision_; }

 protected:
  // fov within [minFov, maxFov]; the derived models' SetFov.
  void SetFovClamped(float value);
  // Triangles over `rows` generated rows of slices + 1 vertices each.
  void BuildIndices(int rows);

  ViewState view_;
  std::vector<std::uint16_t> indices_;
  int indexCount_ = 0;
  std::vector<std::uint16_t> sparseIndices_;
  std::vector<float> uv_;
  std::vector<float> uvB_;
  std::vector<float> positions_;
  float eyeZ_ = -1.3f;
  float nearPlane_ = 0.1f;
  unsigned meshRevision_ = 0;
  const std::int16_t slices_;
  const std::int16_t stacks_;
};

class CBallModel : public CShapeModel {
 public:
  // The sphere; the tile keeps its pitch within a half turn; the planet looks down
  // from its home view.
  enum Kind { kSphere, kTile, kPlanet };
  explicit CBallModel(Kind kind = kSphere);
  // Both grids: the double-fisheye sphere (axis x); otherwise the equirectangular one.
  void GenerateMesh(const float* gridA, int count, int width, int height, const float* gridB) override;
  void NormalizeYaw() override;
  void NormalizePitch() override;
  void ResetView() override;
  void SetFov(float value) override { SetFovClamped(value); }
  void SetEyeDistance(float value) override { eyeZ_ = value; }

 private:
  const float defaultPitch_ = 0;
  const bool pitchLimited_;
  const bool homePitchDown_;
};

class CHalfBallModel : public CShapeModel {
 public:
  CHalfBallModel();
  void GenerateMesh(const float* gridA, int count, int width, int height, const float* gridB) override;
  void NormalizeYaw() override;
  void NormalizePitch() override;
  void ResetView() override;
  void SetFov(float value) override { SetFovClamped(value); }

 protected:
  const float defaultPitch_ = 90;
};

// The half sphere seen from inside, with its own pitch limits.
class CIndomeModel : public CHalfBallModel {
 public:
  CIndomeModel();
  void NormalizePitch() override;
  void ResetView() override;
};

// A flat two-band unwrap of a single fisheye; horizontal drags turn the unwrap.
class CLayerModel : public CShapeModel {
 public:
  CLayerModel();
  float GetYaw() const override { return 0; }
  float GetPitch() const override { return 180; }
  void GenerateMesh(const float* gridA, int count, int width, int height, const float* gridB) override;
  void NormalizeYaw() override;
  void NormalizePitch() override { view_.pitch = 180; }
  void ResetView() override;
  void SetFov(float value) override { SetFovClamped(value); }
  void Update(bool flipped) override;

  // The texture coordinates changed since the renderer last took them.
  bool UvDirty() const { return uvDirty_; }
  void TakeUv() { uvDirty_ = false; }
  // The working grid, turned by the yaw steps so far.
  const std::vector<float>& Grid() const { return grid_; }

 private:
  void ShiftRings(int step);
  void BuildUv(const float* source);

  int textureWidth_ = 0;
  int textureHeight_ = 0;
  bool ringsFlipped_ = false;  // the rings were last shifted for a turned-over picture
  bool uvDirty_ = false;
  float lastYawStep_ = 0;
  std::vector<float> grid_, scratchA_, scratchB_, mirrored_;
  bool scratchToggle_ = false;
  int gridFloatCount_ = 0;
};

}  // namespace kv
