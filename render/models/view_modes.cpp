/*
 * Maps camera types to source layouts and decides which view modes a layout and picture size can
 * show. FirstViewMode, ViewModeOfName and SupportedViewModeNames walk the modes from 0 to kView2D
 * in order and index kNames by mode, so kNames must keep the order of the ViewMode values.
 */
#include "render/models/view_modes.h"

namespace kv {

namespace {
const char* const kNames[] = {"sphere", "tile", "planet", "halfball", "indome", "layer", "2d"};
}

int LayoutForCameraType(int cameraType) {
  if (cameraType == 1) return kLayoutSingleFisheye;
  if (cameraType == 2) return kLayoutDoubleFisheye;
  return kLayoutEquirect;
}

bool ViewModeSupported(int layout, int width, int height, int mode) {
  if (mode == kView2D) return true;
  switch (layout) {
    case kLayoutSingleFisheye:
      return mode == kViewHalfball || mode == kViewIndome || mode == kViewLayer;
    case kLayoutDoubleFisheye:
      return mode == kViewSphere || mode == kViewTile || mode == kViewPlanet;
    default: {
      // An equirectangular picture must be exactly 2:1: 3840x1920 qualifies, while 3840x1921 or a
      // zero height leaves only 2D.
      const bool twoToOne = height > 0 && width == 2 * height;
      return twoToOne && (mode == kViewSphere || mode == kViewTile || mode == kViewPlanet);
    }
  }
}

int FirstViewMode(int layout, int width, int height) {
  // Mode order decides the result: sphere for a double fisheye or a 2:1 picture, half ball for a
  // single fisheye. kView2D is supported for every source, so the loop ends there at the latest.
  for (int mode = kViewSphere; mode <= kView2D; ++mode)
    if (ViewModeSupported(layout, width, height, mode)) return mode;
  return kView2D;
}

// The range check keeps kNames indexing within its seven entries.
const char* ViewModeName(int mode) { return mode >= 0 && mode <= kView2D ? kNames[mode] : ""; }

int ViewModeOfName(const std::string& name) {
  for (int mode = kViewSphere; mode <= kView2D; ++mode)
    if (name == ViewModeName(mode)) return mode;
  return kViewNone;
}

std::string SupportedViewModeNames(int layout, int width, int height) {
  std::string names;
  for (int mode = 0; mode <= kView2D; ++mode) {
    if (!ViewModeSupported(layout, width, height, mode)) continue;
    if (!names.empty()) names += ", ";
    names += kNames[mode];
  }
  return names;
}

}  // namespace kv
