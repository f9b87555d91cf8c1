/*
 * Keeps a running colour match between the two lenses of a video. Reset installs a file's overlap
 * pairs and drops earlier estimates, Take estimates on spaced YUV pictures and keeps the
 * per-channel median, and Uniforms and Split hand the result to the shader programs. An NV12
 * picture's chroma is split into chroma_, which is reused from one picture to the next.
 */
#include "render/gl/live_lens_match.h"

#include <algorithm>

#include "platform/log/log.h"

namespace kv {
namespace {

constexpr int kEstimates = 5;
constexpr int kPicturesApart = 8;

// Takes a copy and partially sorts it; with an even count it returns the upper middle, so of 4
// values the third smallest.
double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

void LiveLensMatch::Reset(LensOverlap overlap) {
  overlap_ = std::move(overlap);
  KV_LOG_DEBUG("render", "%zu overlap pairs for matching the lenses", overlap_.pairs.size());
  estimates_.clear();
  match_ = LensMatch();
  pictures_ = 0;
  chroma_ = std::vector<std::uint8_t>();
}

bool LiveLensMatch::Take(const VideoPicture& picture) {
  if (overlap_.pairs.empty() || static_cast<int>(estimates_.size()) >= kEstimates) return false;
  // The counter advances only past the earlier checks, so pictures 0, 8, 16 and so on of the YUV
  // pictures taken are estimated; BGRA pictures are not counted.
  if (picture.format == kPixelsBGRA || pictures_++ % kPicturesApart != 0) return false;
  YuvPlanes planes;
  for (int i = 0; i < 3; ++i) {
    planes.width[i] = i == 0 ? picture.width : ChromaSide(picture.width);
    planes.height[i] = i == 0 ? picture.height : ChromaSide(picture.height);
  }
  planes.plane[0] = const_cast<std::uint8_t*>(picture.planes[0]);
  planes.stride[0] = picture.pitches[0];
  if (picture.format == kPixelsI420) {
    for (int i = 1; i < 3; ++i) {
      planes.plane[i] = const_cast<std::uint8_t*>(picture.planes[i]);
      planes.stride[i] = picture.pitches[i];
    }
  } else {
    // NV12: U and V interleaved in one plane, taken apart here.
    const int cw = planes.width[1], ch = planes.height[1];
    // The U half is followed by the V half, each cw x ch with stride cw.
    chroma_.resize(2 * static_cast<std::size_t>(cw) * ch);
    std::uint8_t* u = chroma_.data();
    std::uint8_t* v = u + static_cast<std::size_t>(cw) * ch;
    for (int y = 0; y < ch; ++y) {
      const std::uint8_t* row = picture.planes[1] + static_cast<std::size_t>(y) * picture.pitches[1];
      for (int x = 0; x < cw; ++x) {
        u[static_cast<std::size_t>(y) * cw + x] = row[2 * x];
        v[static_cast<std::size_t>(y) * cw + x] = row[2 * x + 1];
      }
    }
    planes.plane[1] = u;
    planes.plane[2] = v;
    planes.stride[1] = planes.stride[2] = cw;
  }
  // The black level follows the picture's range.
  const LensMatch estimate = EstimateLensMatch(overlap_, planes, picture.colour.fullRange ? kBlackFull : kBlackLimited);
  // A picture with no samples still used up its turn in the spacing but adds no estimate.
  if (estimate.samples == 0) return false;
  estimates_.push_back(estimate);
  LensMatch median;
  std::vector<double> values;
  for (int lens = 0; lens < 2; ++lens) {
    for (int c = 0; c < 3; ++c) {
      values.clear();
      for (const LensMatch& m : estimates_) values.push_back(m.gain[lens][c]);
      median.gain[lens][c] = Median(values);
      values.clear();
      for (const LensMatch& m : estimates_) values.push_back(m.offset[lens][c]);
      median.offset[lens][c] = Median(values);
    }
  }
  // The sample count is the latest estimate's, not a median.
  median.samples = estimate.samples;
  // The comparison comes before the overwrite, so the return value tells whether the median moved.
  const bool changed = median.Differs(match_);
  match_ = median;
  if (changed) {
    KV_LOG_INFO("render", "lenses matched on %zu pictures: Y x %.3f / %.3f, U x %.3f / %.3f, V x %.3f / %.3f",
                estimates_.size(), match_.gain[0][0], match_.gain[1][0], match_.gain[0][1], match_.gain[1][1],
                match_.gain[0][2], match_.gain[1][2]);
  }
  return changed;
}

void LiveLensMatch::Uniforms(float scale[2][3], float offset[2][3]) const {
  for (int lens = 0; lens < 2; ++lens) {
    for (int c = 0; c < 3; ++c) {
      scale[lens][c] = static_cast<float>(match_.gain[lens][c]);
      // Offsets are kept in 8-bit codes; dividing by 255 puts them in texture units.
      offset[lens][c] = static_cast<float>(match_.offset[lens][c] / 255.0);
    }
  }
}

void LiveLensMatch::Split(float split[2]) const {
  // A source taller than wide puts one lens above the other.
  const bool vertical = overlap_.sourceHeight > overlap_.sourceWidth;
  split[0] = vertical ? 0.0f : 1.0f;
  split[1] = vertical ? 1.0f : 0.0f;
}

}  // namespace kv
