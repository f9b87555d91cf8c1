#pragma once
// The six shape models of one opened file, set up as its layout needs: which models
// get meshes (the sphere modes for a double fisheye or a 2:1 panorama, the half-sphere
// modes for a single fisheye), their fields of view and eye distances, and the meshes
// again when a photo is decoded at a reduced size. Both drawings (OpenGL and the CPU
// drawer) take their geometry from here. Not thread-safe: its owner locks.
#include <memory>
#include <vector>

#include "render/models/shape_models.h"
#include "render/models/view_modes.h"

namespace kv {

class ShapeModelSet {
 public:
  ShapeModelSet();
  ShapeModelSet(const ShapeModelSet&) = delete;
  ShapeModelSet& operator=(const ShapeModelSet&) = delete;

  // A newly opened file: the layout (SourceLayout), its texture grids in pixels of the
  // stored width x height picture (gridB: the second lens; either may be null), the
  // meshes made for that picture and the fields of view of the layout.
  void SetSourceLayout(int layout, const float* gridA, const float* gridB, int width, int height);
  // The meshes again for the picture decoded at (scaleX, scaleY) of its stored size,
  // width x height pixels (a photo at 1/2, 1/4, 1/8); the fields of view stay.
  void GenerateMeshes(double scaleX, double scaleY, int width, int height);
  double MeshScaleX() const { return meshScaleX_; }
  double MeshScaleY() const { return meshScaleY_; }

  int Layout() const { return layout_; }
  // The sphere modes blend the two lenses across the seam (a double fisheye).
  bool BlendsLenses() const { return layout_ == kLayoutDoubleFisheye; }

  // The model of a shape mode (0 .. kShapeModelCount - 1).
  CShapeModel* Model(int mode) { return models_[static_cast<size_t>(mode)].get(); }
  const CShapeModel* Model(int mode) const { return models_[static_cast<size_t>(mode)].get(); }

  // Turns the picture over (or back): the sphere modes and the half ball by half a
  // turn of pitch, the dome to the other side of its half sphere. A flag already
  // set changes nothing. False when nothing changed.
  bool ApplyFlip(bool flipped);
  // The dome looks at the side of its half sphere the flag asks for when its mode
  // is entered.
  void EnterMode(int mode, bool flipped);
  // One step of the view of a shape mode's model (inertia, the way home, limits), as
  // once per drawn frame.
  void StepView(int mode, bool flipped);

 private:
  std::unique_ptr<CShapeModel> models_[kShapeModelCount];
  int layout_ = kLayoutEquirect;
  bool flipped_ = false;
  // What SetSourceLayout was given, kept to generate the meshes again.
  std::vector<float> sourceGridA_, sourceGridB_;
  int sourceWidth_ = 0, sourceHeight_ = 0;
  double meshScaleX_ = 1, meshScaleY_ = 1;
};

}  // namespace kv
