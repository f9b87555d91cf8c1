#pragma once
// What a double-fisheye record's lens model code selects: the lens curve, how the
// second lens's azimuth is corrected for parallax, and the per-azimuth radius
// factor. The flag is set for video when the code is 300 or higher; photos are
// stitched with the flag clear.
#include "calib/lens_curves.h"

namespace kv {

enum class ParallaxMode { Uniform = 0, NearFar = 1, VerticalOffset = 2 };
enum class RadiusFactorVariant { A, B };

// Who asks: code 703 differs between the display mesh and the stitcher.
enum class LensConsumer { DisplayMesh, Stitcher };

struct LensModel {
  LensCurveId curve;
  ParallaxMode parallax;
  RadiusFactorVariant variant;
  float ratioOffset;  // added to the record's fRatio to give the factor's base value
};

LensModel LensModelFor(int code, bool flag, LensConsumer consumer = LensConsumer::DisplayMesh);

// The flag of the video operations: codes of 300 and above.
inline bool LensModelFlag(int code) { return code >= 300; }

// Parallax baseline of the second lens: 14.0 for codes 401 and 1301, -12.0 for 703,
// 12.5 otherwise.
double ParallaxBaseline(int code);

// Assumed scene distance: 1000 with the flag, 3000 without.
inline double SceneDistance(bool flag) { return flag ? 1000.0 : 3000.0; }

// Code 2501 turns the azimuth origin of both lenses by a quarter turn.
inline bool TurnsAzimuthOrigin(int code) { return code == 2501; }

}  // namespace kv
