#pragma once
// Bringing a record's pixel values, given for its reference frame, to the frame
// actually decoded.
#include "calib/camera_para.h"

namespace kv {

// A fisheye circle in frame pixels.
struct ScaledCircle {
  int x;
  int y;
  float r;
};

// Double fisheye: both circles scaled by (H when the layout is vertical, W < H,
// else W) / 1920. For the display mesh the centres are truncated and the radii kept.
struct ScaledDoubleCircles {
  ScaledCircle first;
  ScaledCircle second;
};
double DoubleRecordScale(int width, int height);
ScaledDoubleCircles ScaleDoubleRecordForMesh(const DoubleFisheyeCameraPara& para, int width,
                                             int height);
// For the photo stitcher all six values are truncated.
ScaledDoubleCircles ScaleDoubleRecordForStitcher(const DoubleFisheyeCameraPara& para, int width,
                                                 int height);

// Single fisheye in a video frame: radius reduced by 10 pixels, centre placed by the
// frame's shape (4:3, 18:10, 1:1 or anything else).
ScaledCircle ScaleSingleRecordForVideo(const SingleFisheyeCameraPara& para, int width, int height);

// Single fisheye in a photo: the 4:3 placement whatever the shape, all truncated.
ScaledCircle ScaleSingleRecordForPhoto(const SingleFisheyeCameraPara& para, int width, int height);

// Field of view the photo stitcher uses for a single fisheye.
constexpr double kSinglePhotoFov = 190.0;

}  // namespace kv
