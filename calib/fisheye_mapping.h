#pragma once
// From a camera record to pixel positions in the decoded frame: the texture grids
// the renderer draws with, and the lens mathematics they are built from (shared
// with the photo stitcher).
#include "calib/camera_para.h"
#include "calib/lens_models.h"

namespace kv {

// Per-azimuth radius factor: 48 control values around the circle, spread over a ring
// of 1920 samples (plus one repeating the last). base is the code's base value.
constexpr int kFactorRingSamples = 1920;
void BuildRadiusFactorRing(float base, RadiusFactorVariant variant, float ring[kFactorRingSamples + 1]);
// The factor of each of n columns: the ring read at c x 1920 / n.
void ColumnRadiusFactors(const float ring[kFactorRingSamples + 1], int n, float* factors);

// The angle of the vector (x, y) in degrees: atan(y / x), minus 180 when both are
// negative, plus 180 when x < 0 and y > 0.
double VectorAngleDegrees(double x, double y);

// Azimuth (degrees) of the second lens for the uniform azimuth alpha (degrees) under
// the parallax mode: near/far correction with the baseline k and scene distance d,
// or the vertical-offset correction. Uniform mode gives alpha back.
double ParallaxAzimuth(ParallaxMode mode, double alphaDegrees, double baseline, double distance);

// The seam warp of the second lens, prepared from the record's seam tables.
class SeamWarp {
 public:
  explicit SeamWarp(const DoubleFisheyeCameraPara& record);
  bool Active() const { return n_ > 0; }
  // Maps (theta, phi) in radians to (theta', phi'), rounded to single precision.
  void Map(double theta, double phi, float* thetaOut, float* phiOut) const;

 private:
  struct Line {
    double k, b;
    double polar1, polar2;
  };
  int n_ = 0;
  Line dst_[kMaxSeamPoints];
  Line src_[kMaxSeamPoints];
};

// Single fisheye: rows + 1 rings of columns + 1 points, theta = 2 degrees per row,
// column j at 270 - 2j degrees (up, then counter-clockwise), clamped to the frame.
// The field of view is carried but does not change the grid.
void BuildSingleFisheyeGrid(int width, int height, int columns, int rows, int cx, int cy,
                            float fov, float radius, float* grid);

// Double fisheye, side by side (width = 2 x height): the front grid (first circle,
// sphere rows 0..51) and the back grid (second circle, sphere rows 39..90), each
// `rows` x `columns` points. flag: the video operations' flag (lens code >= 300).
void BuildDoubleFisheyeGrids(const DoubleFisheyeCameraPara& record, int width, int height,
                             int columns, int rows, float* front, float* back, bool flag);

// Grid helpers of the layer model (181 x 49 grids): a turn of the columns around the
// ring whose first and last columns are the same point, and a half-turn of the image.
void RotateGridColumns(const float* in, float* out, int columns, int rows, int shift);
void FlipGrid(const float* in, int columns, int rows, float* out);

}  // namespace kv
