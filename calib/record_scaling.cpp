/*
 * Brings a camera record's circle centres and radii from its reference frame to the decoded
 * frame's pixels. Double-fisheye records scale by the longer side over 1920, and the stitcher
 * variant reuses the mesh result, replacing only the radii with truncated values. Single-fisheye
 * records scale by height over 1080.
 */
#include "calib/record_scaling.h"

namespace kv {

double DoubleRecordScale(int width, int height) {
  const bool vertical = width < height;
  // For example, 3840 x 1920 and 1920 x 3840 both give a scale of 2.0.
  return (vertical ? height : width) / 1920.0;
}

ScaledDoubleCircles ScaleDoubleRecordForMesh(const DoubleFisheyeCameraPara& para, int width,
                                             int height) {
  const double s = DoubleRecordScale(width, height);
  return {{static_cast<int>(para.stPoint1.x * s), static_cast<int>(para.stPoint1.y * s),
           static_cast<float>(para.fRadius1 * s)},
          {static_cast<int>(para.stPoint2.x * s), static_cast<int>(para.stPoint2.y * s),
           static_cast<float>(para.fRadius2 * s)}};
}

ScaledDoubleCircles ScaleDoubleRecordForStitcher(const DoubleFisheyeCameraPara& para, int width,
                                                 int height) {
  ScaledDoubleCircles c = ScaleDoubleRecordForMesh(para, width, height);
  const double s = DoubleRecordScale(width, height);
  // The radius is truncated after scaling: 450.6 at scale 2 gives 901.2, then 901.
  c.first.r = static_cast<float>(static_cast<int>(para.fRadius1 * s));
  c.second.r = static_cast<float>(static_cast<int>(para.fRadius2 * s));
  return c;
}

ScaledCircle ScaleSingleRecordForVideo(const SingleFisheyeCameraPara& para, int width, int height) {
  const int x = static_cast<int>(para.stPfCenter.x);
  const int y = static_cast<int>(para.stPfCenter.y);
  const double r = para.fRadius - 10.0;
  const double s = height / 1080.0;
  double sx;
  // Cross-multiplying tests the shape exactly in integers: 1440 x 1080 is 4:3, so x loses 240
  // before scaling.
  if (width * 3 == height * 4) {
    sx = (x - 240) * s;
  } else if (width * 10 == height * 18) {
    // For 1944 x 1080 the integer offset is (1944 - 1920) / 2 = 12 pixels.
    sx = x * s + (width - height * 16 / 9) / 2;
  } else if (width == height) {
    sx = (x - 420) * s;
  } else {
    sx = x * s;
  }
  return {static_cast<int>(sx), static_cast<int>(y * s), static_cast<float>(r * s)};
}

ScaledCircle ScaleSingleRecordForPhoto(const SingleFisheyeCameraPara& para, int width, int height) {
  (void)width;
  const int x = static_cast<int>(para.stPfCenter.x);
  const int y = static_cast<int>(para.stPfCenter.y);
  const int r = static_cast<int>(para.fRadius);
  const double s = height / 1080.0;
  return {static_cast<int>((x - 240) * s), static_cast<int>(y * s),
          static_cast<float>(static_cast<int>(r * s))};
}

}  // namespace kv
