#pragma once
// What a view draws, for the OpenGL renderer and the CPU drawer alike: the projection
// and model-view matrices of a shape model in its mode, the flat quad of the 2D mode
// and its matrices, the viewport a mode takes in the window, which of a model's index
// lists serves, and the seam band of the double-fisheye sphere. No OpenGL.
#include <cstdint>

#include "render/models/matrix_math.h"
#include "render/models/model_set.h"
#include "render/models/shape_models.h"

namespace kv {

// The flat quad of the 2D mode: four corners (x, y, z), their texture coordinates and
// two triangles.
extern const float kFlatPositions[12];
extern const float kFlatUv[8];
extern const std::uint16_t kFlatIndices[6];
constexpr int kFlatIndexCount = 6;

// Half the width of the seam band in model x: the blend weight of lens B runs from 0
// at x = +kSeamHalfWidth to 1 at x = -kSeamHalfWidth.
constexpr float kSeamHalfWidth = 0.055f;

// The projection and model-view (column-major) a shape model is drawn with in mode
// (its fov, eye distance, roll, pitch and yaw; a turned-over picture turns the yaw
// the other way). The planet sees from close by to far away.
void ShapeViewMatrices(const CShapeModel& model, int mode, bool flipped, float* projection, float* modelView);
// Those of the flat quad: it fills the viewport, unmirrored.
void FlatViewMatrices(float* projection, float* modelView);

// The square viewport of the sphere modes, the double-height one of the dome, and in
// the 2D mode the largest rectangle of the picture's aspect (pictureWidth x
// pictureHeight; 0 fills the view) centred in the view, so black bars keep it
// unstretched. out: x, y, width, height, y counted from the window's bottom.
void ViewportFor(int mode, bool flipped, int width, int height, int out[4], int pictureWidth = 0,
                 int pictureHeight = 0);

// Whether a model's sparse index list serves the view: it has one, and the window
// (width x height) lies wholly on the sphere, so its outline does not show.
bool SparseMeshServes(const CShapeModel* model, int mode, const float* projection, const float* modelView,
                      const int viewport[4], int width, int height);

// Everything one view draws: matrices, viewport, the vertex arrays and the triangles
// (the arrays belong to the model set, or are the flat quad's).
struct ViewGeometry {
  Mat4 projection;
  Mat4 modelView;
  int viewport[4] = {0, 0, 0, 0};
  const float* positions = nullptr;  // x, y, z per vertex
  const float* uv = nullptr;         // u, v per vertex (lens A)
  const float* uvB = nullptr;        // lens B's u, v: set only where the lenses blend at the seam
  const std::uint16_t* indices = nullptr;
  int indexCount = 0;
};

// The view of mode (a shape mode or kView2D) of set, turned over or not, in a window
// of width x height showing a picture of pictureWidth x pictureHeight. The models'
// views are read as they are (StepView is the caller's). False for another mode.
bool DescribeView(const ShapeModelSet& set, int mode, bool flipped, int width, int height, int pictureWidth,
                  int pictureHeight, ViewGeometry* out);

}  // namespace kv
