#pragma once
// Matching the two lenses of a double-fisheye video as it plays: the first pictures
// of the file are compared where both lenses see the same directions (as a conversion
// compares them), and the fragment programs take each lens's correction of Y, U and V
// as uniforms. Owned by the renderer, under its draw lock.
#include <vector>

#include "calib/lens_match.h"
#include "calib/photo_stitcher.h"
#include "render/gl/video_picture.h"

namespace kv {

class LiveLensMatch {
 public:
  // A newly opened file and its overlap pairs (none: nothing to match).
  void Reset(LensOverlap overlap);

  // A picture that went up. The first is estimated at once, then every eighth
  // until five estimates are in; the match is their median, channel by channel.
  // True when it changed.
  bool Take(const VideoPicture& picture);

  const LensMatch& Match() const { return match_; }

  // Per lens, the scale and offset of (Y, U, V) in texture units (0..1).
  void Uniforms(float scale[2][3], float offset[2][3]) const;
  // The texture axis along which the second lens's half follows the first's:
  // (1, 0) side by side, (0, 1) one above the other.
  void Split(float split[2]) const;

 private:
  LensOverlap overlap_;
  std::vector<LensMatch> estimates_;
  LensMatch match_;
  int pictures_ = 0;
  std::vector<std::uint8_t> chroma_;  // an NV12 picture's chroma, as two planes
};

}  // namespace kv
