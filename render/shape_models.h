#pragma once
// The shape models: the geometry one decoded frame is drawn on, with the viewer's
// orientation on it (field of view, yaw, pitch and their inertia). One model per
// panoramic view mode; each generates its vertices, texture coordinates and 16-bit
// triangle indices once per opened file.
#include <cstdint>
#include <vector>

namespace kv {

// Floats in a texture grid buffer: 52 rings of 181 (x, y) points.
constexpr int kTextureGridFloats = 18824;

class CShapeModel {
 public:
  CShapeModel(float viewDiagonal, int slices, int stacks, bool secondUv);
  virtual ~CShapeModel() = default;
  CShapeModel(const CShapeModel&) = delete;
  CShapeModel& operator=(const CShapeModel&) = delete;

  virtual float GetYaw() const { return yaw; }
  virtual float GetPitch() const { return pitch; }
  // gridA/gridB: texture grids in pixels of a width x height frame (count floats each).
  virtual void GenerateMesh(const float* gridA, int count, int width, int height, const float* gridB);
  virtual void NormalizeYaw() {}
  virtual void NormalizePitch() {}
  virtual void ResetView() {}
  virtual void SetFov(float value);
  // One step of inertia, once per drawn frame.
  virtual void Update(bool flipped);
  virtual void SetEyeDistance(float) {}

  const std::uint16_t* Indices() const { return indices.data(); }
  const float* Uv() const { return uv.data(); }
  const float* UvB() const { return uvB.empty() ? nullptr : uvB.data(); }
  const float* Positions() const { return positions.data(); }

  std::vector<std::uint16_t> indices;
  int indexCount = 0;
  // The same surface with fewer triangles where the lenses allow (the double-fisheye
  // sphere; empty for the others), for views that do not show the sphere's outline.
  std::vector<std::uint16_t> sparseIndices;
  std::vector<float> uv;
  std::vector<float> uvB;  // the second lens's coordinates; only the sphere has them
  std::vector<float> positions;
  float fov = 90;
  float yaw = 0;
  float pitch = 0;
  float eyeZ = -1.3f;
  float viewDiagonal;
  float yawVelocity = 0;
  float pitchVelocity = 0;
  float halfDiagonal;
  float nearPlane = 0.1f;
  bool resetPending = false;
  float maxFov = 120;
  float minFov = 60;
  float defaultFov = 90;
  std::int16_t slices;
  std::int16_t stacks;

 protected:
  // fov within [minFov, maxFov]; the derived models' SetFov.
  void SetFovClamped(float value);
  // Triangles over `rows` generated rows of slices + 1 vertices each.
  void BuildIndices(int rows);
};

class CBallModel : public CShapeModel {
 public:
  explicit CBallModel(float viewDiagonal);
  // Both grids: the double-fisheye sphere (axis x); otherwise the equirectangular one.
  void GenerateMesh(const float* gridA, int count, int width, int height, const float* gridB) override;
  void NormalizeYaw() override;
  void NormalizePitch() override;
  void ResetView() override;
  void SetFov(float value) override { SetFovClamped(value); }
  void SetEyeDistance(float value) override { eyeZ = value; }

  float defaultPitch = 0;
  bool flipped = false;
  bool pitchLimited = false;
  bool homePitchDown = false;
};

class CHalfBallModel : public CShapeModel {
 public:
  explicit CHalfBallModel(float viewDiagonal);
  void GenerateMesh(const float* gridA, int count, int width, int height, const float* gridB) override;
  void NormalizeYaw() override;
  void NormalizePitch() override;
  void ResetView() override;
  void SetFov(float value) override { SetFovClamped(value); }

  float defaultPitch = 90;
  bool flipped = false;
};

// The half sphere seen from inside, with its own pitch limits.
class CIndomeModel : public CHalfBallModel {
 public:
  explicit CIndomeModel(float viewDiagonal);
  void NormalizePitch() override;
  void ResetView() override;
};

// A flat two-band unwrap of a single fisheye; horizontal drags turn the unwrap.
class CLayerModel : public CShapeModel {
 public:
  explicit CLayerModel(float viewDiagonal);
  float GetYaw() const override { return 0; }
  float GetPitch() const override { return 180; }
  void GenerateMesh(const float* gridA, int count, int width, int height, const float* gridB) override;
  void NormalizeYaw() override;
  void NormalizePitch() override { pitch = 180; }
  void ResetView() override;
  void SetFov(float value) override { SetFovClamped(value); }
  void Update(bool flipped) override;

  int textureWidth = 0;
  int textureHeight = 0;
  bool flipped = false;
  bool uvDirty = false;
  float lastYawStep = 0;
  std::vector<float> grid, scratchA, scratchB, mirrored;
  bool scratchToggle = false;
  int gridFloatCount = 0;

 private:
  void ShiftRings(int step);
  void BuildUv(const float* source);
};

}  // namespace kv
