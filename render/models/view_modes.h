#pragma once
// Source layouts and view modes, and which modes can show which source. A mode a
// source cannot show has no geometry for it and would draw black, so every place
// that offers or applies a mode asks here first. No Qt, no OpenGL.
#include <string>

namespace kv {

// How the picture is laid out: an equirectangular (or ordinary) frame, one fisheye
// circle, or two.
enum SourceLayout { kLayoutEquirect = 0, kLayoutSingleFisheye = 1, kLayoutDoubleFisheye = 2 };

enum ViewMode {
  kViewNone = -1,
  kViewSphere = 0,
  kViewTile = 1,
  kViewPlanet = 2,
  kViewHalfball = 3,
  kViewIndome = 4,
  kViewLayer = 5,
  kView2D = 6,
};
constexpr int kShapeModelCount = 6;  // the modes drawn on a shape model: 0 to 5

// The renderer's layout for a camera type (1 single fisheye, 2 double fisheye; any
// other value is an equirectangular or ordinary picture).
int LayoutForCameraType(int cameraType);

// True when the mode shows a source of this layout and picture size: the sphere modes
// a double fisheye or a 2:1 picture, the half-sphere modes a single fisheye, the
// flat 2D mode everything.
bool ViewModeSupported(int layout, int width, int height, int mode);

// The first mode the source supports (sphere, half ball, or 2D for an ordinary picture).
int FirstViewMode(int layout, int width, int height);

// "sphere", "tile", "planet", "halfball", "indome", "layer", "2d"; "" for others.
const char* ViewModeName(int mode);
// The mode of one of those names, or kViewNone.
int ViewModeOfName(const std::string& name);
// The names of the supported modes, joined with ", ".
std::string SupportedViewModeNames(int layout, int width, int height);

}  // namespace kv
