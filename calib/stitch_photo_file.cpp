/*
 * Stitches one photo file to one JPEG. It loads the calibration record and opens the JPEG decoder,
 * checks size and rotation, and estimates the working memory before allocating anything. The
 * decoded planes are then allocated and decoding starts. While the photo decodes, a Background
 * task builds the single-fisheye map or the double-fisheye stitcher, and the main thread reads the
 * results only after that task has been waited for. The picture is converted to I420, then
 * resampled or stitched (optionally through lens-match tables) and written by WriteOutput. A photo
 * without a usable record is written at its own size.
 */
#include "calib/stitch_photo_file.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "calib/calib_codes.h"
#include "calib/calibration.h"
#include "calib/single_fisheye_stitch.h"
#include "calib/yuv_planes.h"
#include "platform/log/unique_file.h"

namespace kv {

// A codec failure keeps its number when the stitcher reports it.
static_assert(ToCode(StitchCodeOf(JpegCode::kCorrupt)) == ToCode(JpegCode::kCorrupt) &&
                  ToCode(StitchCodeOf(JpegCode::kTruncated)) == ToCode(JpegCode::kTruncated) &&
                  ToCode(StitchCodeOf(JpegCode::kWriteFailed)) == ToCode(JpegCode::kWriteFailed),
              "the JPEG codec's codes pass through unchanged");

namespace {

using File = UniqueFile;

// Lets StitcherPtr free a stitcher through DestroyStitcher.
struct StitcherDeleter {
  void operator()(Stitcher* s) const { DestroyStitcher(s); }
};
using StitcherPtr = std::unique_ptr<Stitcher, StitcherDeleter>;

// Odd sizes go up by one, so 4033 becomes 4034 and I420 chroma halves stay whole.
int RoundUpEven(int v) { return v + (v & 1); }

// Samplings other than 4:2:2 and 4:4:4 map to I420; StitchPhotoFile has already refused
// JpegSampling::Other.
ChromaLayout LayoutOf(JpegSampling sampling) {
  switch (sampling) {
    case JpegSampling::Yuv422: return ChromaLayout::I422;
    case JpegSampling::Yuv444: return ChromaLayout::I444;
    default: return ChromaLayout::I420;
  }
}

// Runs `work` on a thread of its own while the caller goes on; Wait() joins it. When
// no thread can be started the work runs at Wait().
class Background {
 public:
  // The thread gets its own copy of work_. The member is kept so that, if starting the thread
  // throws system_error, Wait can run the work on the caller's thread.
  explicit Background(std::function<void()> work) : work_(std::move(work)) {
    try {
      thread_ = std::thread(work_);
    } catch (const std::system_error&) {
    }
  }
  // Waiting here keeps the work from outliving the locals it captured by reference.
  ~Background() { Wait(); }
  void Wait() {
    // After a join or a direct run, work_ is cleared and the thread is no longer joinable, so a
    // second Wait does nothing.
    if (thread_.joinable()) thread_.join();
    else if (work_) work_();
    work_ = nullptr;
  }

 private:
  std::function<void()> work_;
  std::thread thread_;
};

// Decodes every strip of the photo into the planes.
JpegCode DecodeAll(JpegStripDecoder& decoder, const YuvPlanes& planes) {
  // Reads strips until the decoder reports zero rows or an error.
  for (;;) {
    int rows = 0;
    const JpegCode r = decoder.ReadStrip(planes, &rows);
    if (r != JpegCode::kOk) return r;
    if (rows == 0) return JpegCode::kOk;
  }
}

// Writes the picture; a failed write leaves no file behind.
StitchCode WriteOutput(const char* path, const YuvPlanes& picture, int qualityLevel) {
  File out(std::fopen(path, "wb"));
  // An output that cannot be opened is reported as kNoResources.
  if (!out) return StitchCode::kNoResources;
  JpegCode r = WriteI420Jpeg(out.get(), picture, StitchQuality(qualityLevel));
  // release() hands the stream to fclose, so the File does not close it again. A close error
  // counts only when encoding succeeded, so the first failure is the one reported.
  if (std::fclose(out.release()) != 0 && r == JpegCode::kOk) r = JpegCode::kWriteFailed;
  if (r != JpegCode::kOk) std::remove(path);
  return StitchCodeOf(r);
}

}  // namespace

int StitchQuality(int level) { return level == 0 ? 90 : level == 1 ? 99 : 100; }

StitchCode StitchPhotoFile(const char* inputPath, const char* outputPath, int rotation, int overlay,
                           int qualityLevel, StitchPhotoInfo* info, const StitchPhotoOptions& options) {
  (void)overlay;
  // Cleared first, so every failure path leaves the default info.
  if (info) *info = StitchPhotoInfo();
  if (!inputPath || !outputPath) return StitchCode::kInputOpenFailed;
  // The record of this photo, taken in the same step that loads it.
  PhotoSlots record{};
  const int loaded = LoadPhotoCalibration(inputPath, &record);
  // Any other loader result, including a failure, becomes 0: the photo is copied unstitched.
  const int cameraType =
      loaded == CAMERA_TYPE_SINGLE_FISHEYE || loaded == CAMERA_TYPE_DOUBLE_FISHEYE ? loaded : 0;

  File in(std::fopen(inputPath, "rb"));
  if (!in) return StitchCode::kInputOpenFailed;
  JpegStripDecoder decoder;
  JpegCode decoded = decoder.Open(in.get());
  if (decoded != JpegCode::kOk) return StitchCodeOf(decoded);
  if (decoder.Sampling() == JpegSampling::Other) return StitchCode::kUnsupportedSampling;
  const int width = RoundUpEven(decoder.Width()), height = RoundUpEven(decoder.Height());
  if (width > kMaxPhotoSide || height > kMaxPhotoSide) return StitchCode::kNoResources;
  const bool upright = rotation == 0 || rotation == 180;
  // Rotation is checked only when stitching; the copy path ignores it.
  if (cameraType && !upright && rotation != 90 && rotation != 270) return StitchCode::kNoResources;

  // Everything this photo will take, before any of it is allocated.
  const ChromaLayout layout = LayoutOf(decoder.Sampling());
  const int outWidth = cameraType ? width : decoder.Width();
  // As wide as the rounded photo and half as high: a 6081-wide photo gives 6082 x 3041.
  const int outHeight = cameraType ? width / 2 : decoder.Height();
  // The sum covers decoded planes, decoder buffers, the output and the map or stitcher, and is
  // tested against the limit before any of it is allocated.
  std::size_t bytes = OwnedYuvImage::BytesFor(width, height, layout) + decoder.WorkingBytes();
  if (cameraType) bytes += OwnedYuvImage::BytesFor(outWidth, outHeight, ChromaLayout::I420);
  if (cameraType == CAMERA_TYPE_SINGLE_FISHEYE)
    bytes += static_cast<std::size_t>(outWidth) * outHeight * sizeof(SingleMapEntry);
  if (cameraType == CAMERA_TYPE_DOUBLE_FISHEYE)
    bytes += StitcherMapBytes(record.dual.fFov, outWidth, outHeight, rotation, options.turn.IsTurned());
  if (bytes > kMaxStitchWorkingBytes) return StitchCode::kNoResources;

  OwnedYuvImage photo;
  if (!photo.Allocate(width, height, layout)) return StitchCode::kNoResources;
  decoded = decoder.Start();
  if (decoded != JpegCode::kOk) return StitchCodeOf(decoded);

  // The maps depend on the sizes alone: they are built while the photo decodes.
  StitcherPtr stitcher;
  std::vector<SingleMapEntry> singleMap;
  bool mapped = true;
  {
    // Captures by reference and is the only writer of stitcher, singleMap and mapped. They are
    // read only after maps goes out of scope, once its destructor has waited.
    Background maps([&] {
      if (cameraType == CAMERA_TYPE_DOUBLE_FISHEYE) {
        stitcher.reset(CreateStitcher(&record.dual, width, height, outWidth, outHeight, kStitchFormatI420,
                                      rotation, false, options.turn));
        mapped = stitcher != nullptr;
      } else if (cameraType == CAMERA_TYPE_SINGLE_FISHEYE) {
        mapped = BuildSingleFisheyeMap(record.single, width, height, outWidth, outHeight, rotation, &singleMap,
                                       options.turn);
      }
    });
    // Decoding runs on this thread while the map is being built.
    decoded = DecodeAll(decoder, photo.Planes());
  }
  in.reset();
  if (decoded != JpegCode::kOk) return StitchCodeOf(decoded);
  // Decode errors are reported ahead of a failed map.
  if (!mapped) return StitchCode::kNoResources;
  photo.ConvertToI420();

  if (!cameraType) {
    // No usable record: the photo as it is, at its own size.
    YuvPlanes picture = photo.Planes();
    picture.width[0] = decoder.Width();
    picture.height[0] = decoder.Height();
    const StitchCode written = WriteOutput(outputPath, picture, qualityLevel);
    if (written == StitchCode::kOk && info) *info = StitchPhotoInfo{0, outWidth, outHeight, LensMatch()};
    return written;
  }

  OwnedYuvImage output;
  if (!output.Allocate(outWidth, outHeight, ChromaLayout::I420)) return StitchCode::kNoResources;
  LensMatch matched;
  if (cameraType == CAMERA_TYPE_SINGLE_FISHEYE) {
    ResampleSingleFisheye(singleMap, photo.Planes(), output.Planes());
  } else {
    LensMatch match;
    // With matching off, match stays a default LensMatch, and with an identity match neither
    // tables nor a table pointer are used.
    if (options.matchLenses) match = EstimateLensMatch(stitcher->overlap, photo.Planes(), kBlackFull);
    LensTables tables;
    if (!match.IsIdentity()) BuildLensTables(match, &tables);
    const StitchCode stitched =
        RunStitcher(stitcher.get(), photo.Planes(), output.Planes(), StitchSampling::kBilinear,
                    match.IsIdentity() ? nullptr : &tables);
    if (stitched != StitchCode::kOk) return stitched;
    matched = match;
  }
  // The map and the stitcher are freed before encoding, so they do not add to the peak memory.
  // Assigning an empty vector drops singleMap's buffer.
  stitcher.reset();
  singleMap = std::vector<SingleMapEntry>();
  const StitchCode written = WriteOutput(outputPath, output.Planes(), qualityLevel);
  if (written == StitchCode::kOk && info) *info = StitchPhotoInfo{cameraType, outWidth, outHeight, matched};
  return written;
}

}  // namespace kv
