#pragma once
// What each pixel of a camera frame sees. The lens model is inverted: for a double
// fisheye through the texture grids of both lenses (so that the player's mesh shows
// the scene exactly), for a single fisheye per pixel through its lens curve. The
// scene is then sampled through that map, turned by a yaw angle per frame.
#include <QImage>

#include <vector>

#include "tools/samplegen/sample_files.h"

namespace kv::samplegen {

class CameraView {
 public:
  // photo: use the photo stitcher's scaling of the record instead of the video one.
  CameraView(const CameraSetup& setup, int width, int height, bool photo);

  // The frame the camera takes of an equirectangular scene turned by yaw degrees.
  QImage Render(const QImage& scene, double yawDegrees) const;

  // The world direction a pixel sees as scene coordinates (u, v) in [0, 1), or false
  // when the pixel lies outside the lenses' image circles.
  bool SceneCoordinates(int x, int y, float* u, float* v) const;

 private:
  void MapSingleFisheye(const CameraSetup& setup, bool photo);
  void MapDoubleFisheye(const CameraSetup& setup, bool photo);
  void SetDirection(int x, int y, double north, double east, double up);

  int width_;
  int height_;
  double secondLens_[3] = {1.0, 1.0, 1.0};  // the second lens's half scaled per channel
  bool secondBelow_ = false;                // its half is the lower one (else the right one)
  std::vector<float> u_;  // scene x in [0, 1), or -1 where the camera sees nothing
  std::vector<float> v_;  // scene y in [0, 1]
};

}  // namespace kv::samplegen
