/*
 * Builds the matrices, viewport, vertex arrays and index list one view draws, without calling
 * OpenGL. DescribeView resets its output and places the viewport first. For the 2D mode it then
 * takes the flat quad with fixed matrices; for a shape mode it takes that model's arrays and
 * matrices from its current view. The sparse index list replaces the full one only when
 * SphereFillsWindow finds every window corner on a sphere of radius 1.
 */
#include "render/models/view_geometry.h"

#include "render/models/view_coverage.h"
#include "render/models/view_modes.h"

namespace kv {

// Corners (-1,-1), (1,-1), (-1,1) and (1,1) lie at z = 0. u falls from 1 at x = -1 to 0 at x = 1,
// and v from 1 at y = -1 to 0 at y = 1. Triangles 0-1-2 and 1-3-2 cover the square.
const float kFlatPositions[12] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
const float kFlatUv[8] = {1, 1, 0, 1, 1, 0, 0, 0};
const std::uint16_t kFlatIndices[6] = {0, 1, 2, 1, 3, 2};

void ShapeViewMatrices(const CShapeModel& m, int mode, bool flipped, float* projection, float* modelView) {
  const bool planet = mode == kViewPlanet;
  SetIdentityM(projection);
  // Aspect 1 matches the square viewports of the sphere modes.
  PerspectiveM(projection, m.View().fov, 1.0f, planet ? 0.001f : m.NearPlane(), planet ? 80000.0f : 100.0f);
  SetIdentityM(modelView);
  // The eye sits on the z axis at EyeZ, looks at the origin, and has y up.
  SetLookAtM(modelView, 0, 0, m.EyeZ(), 0, 0, 0, 0, 1, 0);
  if (m.View().roll != 0) {
    // The roll turns the eye about its line of sight, after it has looked at the model:
    // a positive roll turns the picture clockwise.
    Mat4 roll;
    SetRotateM(roll, -m.View().roll, 0, 0, 1);
    // Multiplied on the left, the roll acts in eye space after the look-at. Pitch and yaw,
    // multiplied on the right, act on the model first, yaw before pitch.
    MultiplyMM(modelView, roll, modelView);
  }
  Mat4 rotation;
  SetRotateM(rotation, m.GetPitch(), 1, 0, 0);
  MultiplyMM(modelView, modelView, rotation);
  SetRotateM(rotation, flipped ? -m.GetYaw() : m.GetYaw() + 0.0f, 0, 1, 0);
  MultiplyMM(modelView, modelView, rotation);
}

void FlatViewMatrices(float* projection, float* modelView) {
  SetIdentityM(projection);
  PerspectiveM(projection, 90, 1, 0.1f, 100);
  SetIdentityM(modelView);
  // The eye at z = -1 looks at the origin; with 90° and aspect 1, the quad of half-size 1 at
  // distance 1 exactly fills the viewport.
  SetLookAtM(modelView, 0, 0, -1, 0, 0, 0, 0, 1, 0);
}

void ViewportFor(int mode, bool flipped, int w, int h, int out[4], int pw, int ph) {
  if (mode == kViewIndome) {
    // Unflipped, the double-height viewport starts one window height below the bottom, so its
    // upper half shows; flipped, it starts at 0, so its lower half shows.
    out[0] = 0, out[1] = flipped ? 0 : -h, out[2] = w, out[3] = 2 * h;
  } else if (mode == kView2D) {
    int vw = w, vh = h;
    if (pw > 0 && ph > 0) {
      // Aspects are compared by cross-multiplying in 64 bits. For a 1920x1080 window and a
      // 1000x1000 picture, 1920000 > 1080000, so vw = (1080000 + 500) / 1000 = 1080 at x = 420.
      const long long wide = static_cast<long long>(w) * ph, tall = static_cast<long long>(h) * pw;
      if (wide > tall) vw = static_cast<int>((static_cast<long long>(h) * pw + ph / 2) / ph);
      else vh = static_cast<int>((static_cast<long long>(w) * ph + pw / 2) / pw);
    }
    out[0] = (w - vw) / 2, out[1] = (h - vh) / 2, out[2] = vw, out[3] = vh;
  } else if (h <= w) {
    // Sphere modes take a centred square of the larger side. For 1920x1080 that is 1920 square at
    // y = -420, so it overflows the top and bottom.
    out[0] = 0, out[1] = (h - w) / 2, out[2] = w, out[3] = w;
  } else {
    out[0] = (w - h) / 2, out[1] = 0, out[2] = h, out[3] = h;
  }
}

bool SparseMeshServes(const CShapeModel* model, int mode, const float* projection, const float* modelView,
                      const int viewport[4], int width, int height) {
  // The window is tested against a sphere of radius 1 about the origin.
  return mode != kView2D && model && !model->SparseIndices().empty() &&
         SphereFillsWindow(projection, modelView, viewport, width, height, 1.0f);
}

bool DescribeView(const ShapeModelSet& set, int mode, bool flipped, int width, int height, int pictureWidth,
                  int pictureHeight, ViewGeometry* out) {
  *out = ViewGeometry();
  ViewportFor(mode, flipped, width, height, out->viewport, pictureWidth, pictureHeight);
  if (mode == kView2D) {
    FlatViewMatrices(out->projection, out->modelView);
    out->positions = kFlatPositions;
    out->uv = kFlatUv;
    out->indices = kFlatIndices;
    out->indexCount = kFlatIndexCount;
    return true;
  }
  // For any other mode, out keeps the viewport just set but no matrices or arrays.
  if (mode < 0 || mode >= kShapeModelCount) return false;
  const CShapeModel* m = set.Model(mode);
  ShapeViewMatrices(*m, mode, flipped, out->projection, out->modelView);
  out->positions = m->Positions();
  out->uv = m->Uv();
  // uvB is set only for sphere, tile and planet of a set that blends lenses; otherwise it stays
  // null.
  if (set.BlendsLenses() && mode <= kViewPlanet) out->uvB = m->UvB();
  if (SparseMeshServes(m, mode, out->projection, out->modelView, out->viewport, width, height)) {
    out->indices = m->SparseIndices().data();
    out->indexCount = static_cast<int>(m->SparseIndices().size());
  } else {
    out->indices = m->Indices();
    out->indexCount = m->IndexCount();
  }
  return true;
}

}  // namespace kv
