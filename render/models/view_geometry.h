#pragma once
// Where a frame of a shape model is seen from: the projection and model-view matrices
// of its view (field of view, eye, roll, pitch, yaw, the picture turned over) and the
// viewport the picture is drawn into. The GL renderer takes them from here, and so can
// anything else that draws the same picture. No OpenGL.
#include "render/models/matrix_math.h"

namespace kv {

class CShapeModel;

// The matrices of model's current view in mode (a view mode other than 2D).
void ViewMatrices(const CShapeModel& model, int mode, bool flipped, Mat4 projection, Mat4 modelView);

// The square viewport of the sphere modes, the double-height one of the dome, and in
// the 2D mode the largest rectangle of the picture's aspect (pictureWidth x
// pictureHeight; 0 fills the view) centred in the view, so black bars keep it
// unstretched. out: x, y, width, height, in GL's convention (y from the bottom).
void ViewportFor(int mode, bool flipped, int width, int height, int out[4], int pictureWidth = 0,
                 int pictureHeight = 0);

}  // namespace kv
