/*
 * Converts the camera parameter records to and from their stored bytes by plain memory copies,
 * which the static_assert ties to a little-endian machine. It also checks whether a record's
 * values are fit for the grid mappings before they are used.
 */
#include "calib/camera_para.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace kv {

// The records are stored little-endian, as this machine lays them out; a copy of
// the bytes is the record.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");

SingleFisheyeCameraPara SingleParaFromBytes(const std::uint8_t* bytes) {
  SingleFisheyeCameraPara para;
  std::memcpy(&para, bytes, sizeof para);
  return para;
}

DoubleFisheyeCameraPara DoubleParaFromBytes(const std::uint8_t* bytes) {
  DoubleFisheyeCameraPara para;
  std::memcpy(&para, bytes, sizeof para);
  return para;
}

void SingleParaToBytes(const SingleFisheyeCameraPara& para, std::uint8_t* bytes) {
  std::memcpy(bytes, &para, sizeof para);
}

void DoubleParaToBytes(const DoubleFisheyeCameraPara& para, std::uint8_t* bytes) {
  std::memcpy(bytes, &para, sizeof para);
}

namespace {

// Finite and below a million in magnitude: 2e6 or infinity fail, -999999 passes.
bool Sane(float v) { return std::isfinite(v) && std::fabs(v) < 1e6f; }

}  // namespace

bool SingleRecordUsable(const SingleFisheyeCameraPara& p) {
  // The reserved bytes are not checked; only the centre and the radius are.
  return Sane(p.stPfCenter.x) && Sane(p.stPfCenter.y) && Sane(p.fRadius) && p.fRadius > 0;
}

bool DoubleRecordUsable(const DoubleFisheyeCameraPara& p) {
  // The count is checked first, since the seam loop below reads lPointNum lines from each 50-line
  // table.
  if (!SeamPointCountValid(p)) return false;
  for (float v : {p.stPoint1.x, p.stPoint1.y, p.fRadius1, p.stPoint2.x, p.stPoint2.y, p.fRadius2, p.fRatio})
    if (!Sane(v)) return false;
  if (p.fRadius1 <= 0 || p.fRadius2 <= 0) return false;
  // The field of view has its own range, above 0 and at most 360, instead of the million bound.
  if (!std::isfinite(p.fFov) || p.fFov <= 0 || p.fFov > 360) return false;
  for (int i = 0; i < p.lPointNum; ++i)
    for (const SeamLine& l : {p.mstPf1[i], p.mstPf2[i]})
      for (float v : {l.x1, l.y1, l.x2, l.y2})
        if (!Sane(v)) return false;
  return true;
}

}  // namespace kv
