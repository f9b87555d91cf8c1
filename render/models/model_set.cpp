/*
 * Holds the six shape models of the opened file and prepares them for its layout. SetSourceLayout
 * keeps copies of the grids and the stored picture size, generates the meshes at scale 1, and then
 * writes the field-of-view limits and, for the sphere layouts, the planet's eye distance.
 * GenerateMeshes works from those kept copies, so it can run again for a reduced decode.
 * ApplyFlip, EnterMode and StepView change only the views.
 */
#include "render/models/model_set.h"

namespace kv {

ShapeModelSet::ShapeModelSet() {
  models_[kViewSphere] = std::make_unique<CBallModel>(CBallModel::kSphere);
  models_[kViewTile] = std::make_unique<CBallModel>(CBallModel::kTile);
  models_[kViewPlanet] = std::make_unique<CBallModel>(CBallModel::kPlanet);
  models_[kViewHalfball] = std::make_unique<CHalfBallModel>();
  models_[kViewIndome] = std::make_unique<CIndomeModel>();
  models_[kViewLayer] = std::make_unique<CLayerModel>();
}

void ShapeModelSet::SetSourceLayout(int layout, const float* gridA, const float* gridB, int width, int height) {
  layout_ = layout;
  // A null grid leaves an empty vector, because assign is given an empty range.
  sourceGridA_.assign(gridA, gridA ? gridA + kTextureGridFloats : gridA);
  sourceGridB_.assign(gridB, gridB ? gridB + kTextureGridFloats : gridB);
  sourceWidth_ = width;
  sourceHeight_ = height;
  struct Limits {
    int model;
    float minFov, maxFov, defaultFov;
  };
  // The layer's GenerateMesh resets its fov to 80, so the limits are written after the meshes to
  // put the layout's default in place.
  GenerateMeshes(1, 1, width, height);
  auto limit = [&](const Limits& l) {
    ViewState& view = Model(l.model)->View();
    view.minFov = l.minFov;
    view.maxFov = l.maxFov;
    view.defaultFov = l.defaultFov;
    view.fov = l.defaultFov;
  };
  if (layout == kLayoutSingleFisheye) {
    // Each entry is a model index, then the min, max and default fov; the half ball at index 3
    // ranges from 60 to 134 and starts at 122.
    for (const Limits& l : {Limits{3, 60, 134, 122}, Limits{4, 60, 70, 65}, Limits{5, 60, 90, 85}}) limit(l);
  } else if (layout == kLayoutDoubleFisheye) {
    for (const Limits& l : {Limits{0, 70, 136, 136}, Limits{1, 90, 90, 90}, Limits{2, 100, 160, 160}}) limit(l);
    Model(kViewPlanet)->SetEyeDistance(-1.0f);
  } else if (layout == kLayoutEquirect && width == 2 * height) {
    for (const Limits& l : {Limits{0, 65, 126, 126}, Limits{1, 80, 80, 80}, Limits{2, 100, 160, 160}}) limit(l);
    Model(kViewPlanet)->SetEyeDistance(-0.88f);
  }
}

void ShapeModelSet::GenerateMeshes(double scaleX, double scaleY, int width, int height) {
  meshScaleX_ = scaleX;
  meshScaleY_ = scaleY;
  const bool scaled = scaleX != 1 || scaleY != 1;
  // The grids are pixel positions in the picture as stored; in a decoded picture
  // they sit at the same place scaled.
  std::vector<float> gridA = sourceGridA_, gridB = sourceGridB_;
  // Even floats are x and odd floats are y; at scale 0.5 the pair (1000, 600) becomes (500, 300).
  for (std::vector<float>* grid : {&gridA, &gridB})
    for (size_t i = 0; i < grid->size(); ++i) (*grid)[i] = static_cast<float>((*grid)[i] * (i % 2 ? scaleY : scaleX));
  // An empty grid becomes null, so the model is given no lens coordinates.
  const float* a = gridA.empty() ? nullptr : gridA.data();
  const float* b = gridB.empty() ? nullptr : gridB.data();
  auto generate = [&](int model, bool grids) {
    CShapeModel* m = Model(model);
    const float fov = m->View().fov;
    m->GenerateMesh(grids ? a : nullptr, grids ? kTextureGridFloats : 0, width, height, grids ? b : nullptr);
    // At scale 1 the fov set by the mesh stands and SetSourceLayout overrides it; on a rescale the
    // previous fov is put back, so the view does not jump.
    if (scaled) m->View().fov = fov;  // a new mesh for the same view
  };
  if (layout_ == kLayoutSingleFisheye) {
    for (int model : {3, 4, 5}) generate(model, true);
  } else if (layout_ == kLayoutDoubleFisheye) {
    for (int model : {0, 1, 2}) generate(model, true);
  } else if (layout_ == kLayoutEquirect && sourceWidth_ == 2 * sourceHeight_) {
    // The sphere of a panorama spans the whole texture whatever its size; whether
    // there is one depends on the stored picture being 2:1.
    for (int model : {0, 1, 2}) generate(model, false);
  }
}

bool ShapeModelSet::ApplyFlip(bool flipped) {
  // Returning early keeps a repeated flag from adding a second half turn.
  if (flipped == flipped_) return false;
  flipped_ = flipped;
  for (int i : {kViewSphere, kViewTile, kViewPlanet, kViewHalfball}) {
    ViewState& view = Model(i)->View();
    view.flipped = flipped;
    // Adding or removing half a turn keeps the direction the user turned to; pitch 30 becomes 210
    // when flipped and 30 again when unflipped.
    view.pitch += flipped ? 180.0f : -180.0f;
  }
  ViewState& dome = Model(kViewIndome)->View();
  dome.flipped = flipped;
  // The dome is set to the home pitch of its side instead, because its pitch is clamped within
  // each side.
  dome.pitch = flipped ? 180.0f : 0.0f;
  return true;
}

void ShapeModelSet::EnterMode(int mode, bool flipped) {
  if (mode != kViewIndome) return;
  ViewState& dome = Model(kViewIndome)->View();
  dome.flipped = flipped;
  dome.pitch = flipped ? 180.0f : 0.0f;
}

void ShapeModelSet::StepView(int mode, bool flipped) {
  // A mode outside the shape models is ignored.
  if (mode >= 0 && mode < kShapeModelCount) Model(mode)->Update(flipped);
}

}  // namespace kv
