#pragma once
// Stitching a single-fisheye photo: a source map with one fixed-point position per
// output pixel, and bilinear resampling through it in 2 x 2 blocks.
//
// Output conventions: as the double-fisheye stitcher (centre column north, east to
// the right, zenith on top). The lens looks straight up at rotation 0 and straight
// down at 180; at 90 and 270 it looks north at the horizon, upright at 90 and upside
// down at 270.
#include <cstdint>
#include <vector>

#include "calib/camera_para.h"
#include "calib/record_scaling.h"
#include "calib/stitch_turn.h"
#include "calib/yuv_planes.h"

namespace kv {

// A source position in fixed point with 8 fraction bits; (-1, -1) where no source
// pixel covers the output pixel.
struct SingleMapEntry {
  std::int32_t x;
  std::int32_t y;
};

// Builds the map of an output of outputWidth x outputHeight (one pixel is
// 2 pi / outputWidth radians) from a source of sourceWidth x sourceHeight, with the
// record's circle scaled for photos, turned by `turn` on top of the rotation. False
// for a rotation other than 0, 90, 180 or 270, a turn that is not finite, or when the
// memory cannot be had.
bool BuildSingleFisheyeMap(const SingleFisheyeCameraPara& record, int sourceWidth, int sourceHeight,
                           int outputWidth, int outputHeight, int rotation,
                           std::vector<SingleMapEntry>* map, const StitchTurn& turn = {});

// The same for a circle already scaled to the source (videos take the video scaling
// of the record, as the player's grid does).
bool BuildSingleFisheyeMap(const ScaledCircle& circle, int sourceWidth, int sourceHeight, int outputWidth,
                           int outputHeight, int rotation, std::vector<SingleMapEntry>* map,
                           const StitchTurn& turn = {});

// Resamples the I420 source through the map into the I420 destination (the map's
// output size): bilinear luma, the chroma of each 2 x 2 block from the source sample
// under its top-left pixel; black (luma 0, chroma 128) where the map has no source.
void ResampleSingleFisheye(const std::vector<SingleMapEntry>& map, const YuvPlanes& source,
                           const YuvPlanes& destination);

}  // namespace kv
