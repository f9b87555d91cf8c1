#pragma once
// The double-fisheye stitcher: one source map per lens, built from the camera record
// for every pixel of the lens's region of the equirectangular output, then applied
// to I420 pictures with the two lenses blended across their seams.
//
// Output conventions (those of the player's grids): the output is 2:1, its centre
// column looks where the first lens looks, east to the right, the zenith above the top
// row. Every output pixel looks through its centre, and source positions are taken as
// the player's textures take them (pixel i spans [i, i + 1)): sampled half a pixel
// off, the rows next to the poles, where each row circles one point of a lens's image
// within a few pixels, bend the lines of the ground into ripples. The rotation says
// how the camera was turned when the photo was taken:
//   0    upright;
//   180  upside down (a half-turn about the first lens's axis): the maps are
//        reversed entry by entry;
//   90   tipped a quarter turn forward about the east-west axis, the first lens
//        looking down at the nadir and the camera's top pointing where the first
//        lens looked (the sense in which a single fisheye's rotation 90 turns its
//        lens from the zenith to the horizon);
//   270  tipped the other way, the first lens looking up at the zenith.
// For 90 and 270 each lens covers a band of latitudes across the whole width, and
// the two are blended across the horizon.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "calib/camera_para.h"
#include "calib/lens_curves.h"
#include "calib/record_scaling.h"
#include "calib/stitch_turn.h"
#include "calib/yuv_planes.h"

namespace kv {

// Codes of the stitching engine. A failure of the JPEG codec passes through with the
// codec's own value (JpegCode), so every code keeps the number it has always had.
enum class [[nodiscard]] StitchCode : int {
  kOk = 0,
  kInputOpenFailed = 1001,      // the input file could not be opened
  kNoResources = 1004,          // a buffer could not be had (or the photo is too large
                                // for one), no stitcher, or the output not opened
  kUnsupportedSampling = 1011,  // the photo is not YCbCr 4:2:0, 4:2:2 or 4:4:4
  kJpegCorrupt = 0x83001,       // JpegCode::kCorrupt
  kJpegTruncated = 0x83002,     // JpegCode::kTruncated
  kJpegWriteFailed = 0x83003,   // JpegCode::kWriteFailed
};

// The code as the integer it stands for (logs, printed results).
constexpr int ToCode(StitchCode code) { return static_cast<int>(code); }

// Pixel formats of the stitcher; only I420 is implemented.
constexpr int kStitchFormatI420 = 0;
// Widest blend band on each seam.
constexpr int kMaxBlendWidth = 48;

// Where one output pixel of a lens's region takes its sample: the source pixel (x, y)
// and its right and lower neighbours, with 8-bit weights summing to 255 per axis.
struct StitchMapEntry {
  std::int16_t x;
  std::uint8_t weightX;   // weight of column x
  std::uint8_t weightX1;  // weight of column x + 1
  std::int16_t y;
  std::uint8_t weightY;   // weight of row y
  std::uint8_t weightY1;  // weight of row y + 1
};
static_assert(sizeof(StitchMapEntry) == 8, "8-byte map entries");

// Where an output column (rotations 0 and 180) or row (90 and 270) takes its
// samples: one lens's region column or row, or in a blend band two of them.
struct StitchPlacement {
  int lensA = -1;  // the lens of this column or row, or of the band's left/upper side; -1 none
  int indexA = 0;  // its region column or row
  int lensB = -1;  // in a band: the lens of the right/lower side, else -1
  int indexB = 0;
  int alpha = 0;   // in a band: the weight of lens B, 0..254
};

// Output columns [begin, end) whose placements step through consecutive region
// columns of the same lenses, starting with `first` (rotations 0 and 180).
struct StitchColumnRun {
  int begin = 0;
  int end = 0;
  StitchPlacement first;
};

// A stretch of an output row of a turned stitcher: black (no lens), one lens, or a
// blend of two. Its pixels' lens A entries are the row's entries of the pixel map
// from column begin on; in a blend, lens B's entries and weights are the band map's
// and band weights' from index `band` on.
struct StitchSpan {
  int begin = 0;
  int end = 0;
  int lensA = -1;
  int lensB = -1;
  std::uint32_t band = 0;
};

// One direction both lenses see (in the overlap beyond 180 degrees): where each
// lens's picture shows it.
struct LensOverlapPair {
  StitchMapEntry lens[2];
};

// The pairs of a source of one size.
struct LensOverlap {
  int sourceWidth = 0;
  int sourceHeight = 0;
  std::vector<LensOverlapPair> pairs;
};

// Tables each lens's samples go through (calib/lens_match.h).
struct LensTables;

struct Stitcher {
  int pixelFormat = kStitchFormatI420;
  int sourceWidth = 0;
  int sourceHeight = 0;
  int outputWidth = 0;
  int outputHeight = 0;
  int lensModel = 0;
  LensCurveId curve = LensCurveId::C3;
  float fov = 0;
  ScaledDoubleCircles circles{};  // scaled to the source, all six values truncated
  float baseFactor = 0;           // fRatio adjusted by the lens model
  int pointNum = 0;
  SeamLine seamDestination[kMaxSeamPoints]{};
  SeamLine seamSource[kMaxSeamPoints]{};
  int rotation = 0;
  std::vector<float> factors;  // per-azimuth radius factor, one per output column
  int regionWidth = 0;
  int regionHeight = 0;
  int blendWidth = 0;  // columns (rows for 90 and 270) of each blend band
  std::vector<StitchMapEntry> maps[2];  // each lens's region, row after row
  std::vector<StitchPlacement> placements;  // per output column (0, 180) or row (90, 270)
  std::vector<StitchColumnRun> columnRuns;  // the columns in runs (0, 180)
  std::vector<std::uint8_t> columnAlpha;    // per output column (0, 180): lens B's weight in a band
  // A turned stitcher (a StitchTurn given) keeps none of the region maps and
  // placements above: every output pixel has its own entry, as the quarter-turn
  // layout would sample the direction the turn brings it to.
  bool turned = false;
  std::vector<StitchMapEntry> pixelMap;   // lens A's entry of every output pixel, row after row
  std::vector<StitchMapEntry> bandMap;    // lens B's entries of the blended pixels
  std::vector<std::uint8_t> bandAlpha;    // their weights of lens B
  std::vector<StitchSpan> spans;          // the rows' spans, row after row
  std::vector<std::uint32_t> rowSpans;    // row i's are [rowSpans[i], rowSpans[i + 1])
  // Directions of the overlap within 50 degrees of the camera's horizon (above and
  // below, one lens or both may see the camera's body), for matching the lenses.
  LensOverlap overlap;
};

// How a run samples the source between its pixels.
enum class StitchSampling {
  kBilinear,  // the 2 x 2 source pixels around the position (photos)
  kBicubic,   // luma from the 4 x 4 around it with a sharper cubic kernel; chroma bilinear
};

// Size of each lens's region: for rotations 0 and 180 output height x fov / 180
// columns (truncated, made even) by the output height; for 90 and 270 the output
// width (made even) by output height x fov / 360 rows (truncated, made even).
void StitchRegionSize(float fov, int outputWidth, int outputHeight, int rotation, int* width, int* height);

// Bytes the maps of a stitcher of that size take (about, when turned).
std::size_t StitcherMapBytes(float fov, int outputWidth, int outputHeight, int rotation, bool turned = false);

// Builds the stitcher, or returns nullptr: no record or an unusable one, an output
// not twice as wide as high, a pixel format other than I420, a rotation other than
// 0, 90, 180 or 270, a source whose lens halves are smaller than 2 x 2 pixels or
// sides above 16384, an empty region, or no memory. highModel: the lens-model flag
// of the video operations (photos are stitched with it clear). turn: the user's turn
// of the output, on top of the rotation (a turn that is not finite gives nullptr).
Stitcher* CreateStitcher(const DoubleFisheyeCameraPara* record, int sourceWidth, int sourceHeight,
                         int outputWidth, int outputHeight, int pixelFormat, int rotation,
                         bool highModel, const StitchTurn& turn = {});

// The overlap pairs alone of the stitcher a stitch job builds for that record and
// source (its output as wide as the source's longer side), without its maps: for
// matching the lenses of pictures stitched elsewhere (the player's live view).
// False, with no pairs, where CreateStitcher would give nullptr.
bool CreateLensOverlap(const DoubleFisheyeCameraPara* record, int sourceWidth, int sourceHeight, bool highModel,
                       LensOverlap* overlap);

// Remaps and blends the I420 source (the stitcher's source size) into the I420
// destination (its output size), the rows shared out among the usable cores. Pixels
// no lens covers are black. Each lens's samples go through its tables when given.
// kOk, or kNoResources when the pictures do not fit the stitcher.
// The stitcher is only read: several runs may use it at once.
StitchCode RunStitcher(const Stitcher* stitcher, const YuvPlanes& source, const YuvPlanes& destination,
                       StitchSampling sampling = StitchSampling::kBilinear, const LensTables* tables = nullptr);

// The same for the destination rows [rowBegin, rowEnd) alone, on the calling thread,
// for callers that share the rows out themselves. rowBegin must be even (a chroma row
// belongs to the even luma row above it). kOk, or kNoResources as above or for a bad
// range.
StitchCode RunStitcherRows(const Stitcher* stitcher, const YuvPlanes& source, const YuvPlanes& destination,
                           int rowBegin, int rowEnd, StitchSampling sampling = StitchSampling::kBilinear,
                           const LensTables* tables = nullptr);

// Runs use the processor's vector instructions where it has them (AVX2), with the
// same results as the plain loops; false keeps them to the plain loops (tests).
void SetStitchVectorLoops(bool enabled);

// Frees the maps and the stitcher; nullptr is ignored.
void DestroyStitcher(Stitcher* stitcher);

}  // namespace kv
