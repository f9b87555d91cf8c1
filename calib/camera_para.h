#pragma once
// The camera parameter records carried in entry 7 of the calibration block.
// Pixel values refer to a reference frame: 1920 x 1080 for a single fisheye,
// 1920 pixels wide holding both circles for a double fisheye.
#include <cstddef>
#include <cstdint>

namespace kv {

struct PointF {
  float x;
  float y;
};

constexpr std::size_t kSingleParaBytes = 28;
constexpr std::size_t kDoubleParaBytes = 1652;
constexpr int kMaxSeamPoints = 50;

struct SingleFisheyeCameraPara {
  std::uint8_t reserved[16];  // carried, not read
  PointF stPfCenter;
  float fRadius;
};

// One seam line of a 1920 x 960 reference panorama: two points.
struct SeamLine {
  float x1, y1, x2, y2;
};

struct DoubleFisheyeCameraPara {
  std::uint8_t reserved[12];  // carried, not read
  float fFov;
  std::int32_t lLensModel;
  PointF stPoint1;
  float fRadius1;
  PointF stPoint2;
  float fRadius2;
  float fRatio;
  std::int32_t lPointNum;
  SeamLine mstPf1[kMaxSeamPoints];  // destination lines of the seam warp
  SeamLine mstPf2[kMaxSeamPoints];  // source lines
};

static_assert(sizeof(SingleFisheyeCameraPara) == kSingleParaBytes, "record layout");
static_assert(sizeof(DoubleFisheyeCameraPara) == kDoubleParaBytes, "record layout");

// Records from their little-endian bytes (exactly 28, at least 1652 bytes).
SingleFisheyeCameraPara SingleParaFromBytes(const std::uint8_t* bytes);
DoubleFisheyeCameraPara DoubleParaFromBytes(const std::uint8_t* bytes);
// And back, for writing blocks.
void SingleParaToBytes(const SingleFisheyeCameraPara& para, std::uint8_t* bytes);
void DoubleParaToBytes(const DoubleFisheyeCameraPara& para, std::uint8_t* bytes);

// True when every value the mappings use is finite and sane: coordinates within a
// million pixels, radii above 0, a field of view above 0 and at most 360 degrees, a
// seam-point count of 0 to 50 and finite seam points. Records failing this are refused.
bool SingleRecordUsable(const SingleFisheyeCameraPara& para);
bool DoubleRecordUsable(const DoubleFisheyeCameraPara& para);

// True when the record's seam-point count can be used: 0 to 50.
inline bool SeamPointCountValid(const DoubleFisheyeCameraPara& para) {
  return para.lPointNum >= 0 && para.lPointNum <= kMaxSeamPoints;
}

}  // namespace kv
