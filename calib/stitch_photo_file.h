#pragma once
// The image stitching engine: a camera photo in, an equirectangular JPEG with the
// panorama XMP segment out.
#include <cstddef>

#include "calib/jpeg_codec.h"
#include "calib/lens_match.h"
#include "calib/photo_stitcher.h"

namespace kv {

// Photos the engine takes: at most 16384 pixels a side (the stitcher's maps hold
// 16-bit coordinates; the JPEG format itself allows 65500), and at most 1 GiB of
// working memory (decoded planes, output, maps and the decoder's own buffers), so
// that a header claiming a huge picture is refused before anything is allocated.
constexpr int kMaxPhotoSide = 16384;
constexpr std::size_t kMaxStitchWorkingBytes = std::size_t{1} << 30;

// What a stitch did, for callers that report it.
struct StitchPhotoInfo {
  int cameraType = 0;  // 1 or 2 when stitched; 0 when the photo was copied unchanged
  int width = 0;       // size of the picture written
  int height = 0;
  LensMatch match;     // what matching the lenses did (the identity when it was off)
};

// A failure of the JPEG codec as the stitcher reports it: the same value.
constexpr StitchCode StitchCodeOf(JpegCode code) {
  switch (code) {
    case JpegCode::kOk: return StitchCode::kOk;
    case JpegCode::kCorrupt: return StitchCode::kJpegCorrupt;
    case JpegCode::kTruncated: return StitchCode::kJpegTruncated;
    case JpegCode::kWriteFailed: return StitchCode::kJpegWriteFailed;
  }
  return StitchCode::kJpegCorrupt;
}

// How a photo is stitched beyond its rotation.
struct StitchPhotoOptions {
  StitchTurn turn;          // the user's turn of the output
  bool matchLenses = true;  // bring the two lenses' exposure and colour together (double fisheye)
};

// JPEG quality of a quality level: 90 for 0, 99 for 1, 100 for any other.
int StitchQuality(int level);

// Stitches the camera photo at inputPath into outputPath. The camera record comes
// from the photo's calibration block: a single or double fisheye is stitched into
// an output as wide as the photo (rounded up to even) and half as high; a photo
// without a usable block is written unchanged. rotation: 0, 90, 180 or 270 (see
// photo_stitcher.h), with options.turn on top. overlay: not supported, ignored
// (callers pass 0).
// Returns kOk, kInputOpenFailed, kNoResources (no memory, a photo too large, a
// rotation the stitcher does not take, or the output not opened), kUnsupportedSampling
// (not YCbCr 4:2:0, 4:2:2 or 4:4:4), or a failure of the JPEG codec. Nothing is left
// at outputPath when the stitch fails. Safe to call from several threads at once.
StitchCode StitchPhotoFile(const char* inputPath, const char* outputPath, int rotation, int overlay,
                           int qualityLevel, StitchPhotoInfo* info = nullptr,
                           const StitchPhotoOptions& options = {});

}  // namespace kv
