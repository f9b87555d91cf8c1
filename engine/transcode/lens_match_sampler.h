#pragma once
// The lenses' match over the range of a stitch job: estimated on frames spread over
// the range (each decoded on its own, from the key frame before its place), and read
// frame by frame as a line through those estimates, so that the match follows light
// that changes over a long video without ever jumping from one frame to the next.
#include <cstdint>
#include <string>
#include <vector>

#include "calib/lens_match.h"
#include "calib/photo_stitcher.h"

namespace kv::transcode {

class LensMatchTimeline {
 public:
  // Samples the video at path over [startUs, endUs) (times from its first frame; an
  // end past the video's is taken as the video's): one frame every two seconds from
  // its first to its last, three at least and nine at most (fewer when the range
  // holds fewer key frames).
  // A file that cannot be read, or frames too dark or burnt out to tell, leave the
  // lenses as they are.
  void Sample(const std::string& path, const LensOverlap& overlap, std::int64_t startUs, std::int64_t endUs);

  // The match at a frame's time.
  LensMatch At(std::int64_t us) const;
  bool Empty() const { return times_.empty(); }

 private:
  std::vector<std::int64_t> times_;
  std::vector<LensMatch> matches_;
};

}  // namespace kv::transcode
