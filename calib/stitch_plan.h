#pragma once
// A stitcher's maps in a compact form, for applying them to the many pictures of a
// video: the samples of each output row in groups of eight, each group a corner in
// the source, one byte per sample for its offset from the corner and one per axis
// for its weight (32 bytes per eight samples, against 64 for the map entries), with
// the chroma samples worked out once instead of per picture. A run then reads half
// the memory and does no position arithmetic; its results equal those of the
// stitcher's own runs, pixel for pixel.
#include <cstddef>

#include "calib/photo_stitcher.h"
#include "calib/yuv_planes.h"

namespace kv {

struct StitchPlan;

// Builds the plan of the stitcher (which may be destroyed afterwards); nullptr when
// the stitcher is nullptr or the memory cannot be had.
StitchPlan* CreateStitchPlan(const Stitcher* stitcher);

// Bytes the plan holds.
std::size_t StitchPlanBytes(const StitchPlan* plan);

// As RunStitcher and RunStitcherRows, with the same results: kOk, or kNoResources
// when the pictures do not fit the plan (or for a bad range). The plan is only read:
// several runs may use it at once.
StitchCode RunStitchPlan(const StitchPlan* plan, const YuvPlanes& source, const YuvPlanes& destination,
                         StitchSampling sampling = StitchSampling::kBilinear, const LensTables* tables = nullptr);
StitchCode RunStitchPlanRows(const StitchPlan* plan, const YuvPlanes& source, const YuvPlanes& destination,
                             int rowBegin, int rowEnd, StitchSampling sampling = StitchSampling::kBilinear,
                             const LensTables* tables = nullptr);

// Frees the plan; nullptr is ignored.
void DestroyStitchPlan(StitchPlan* plan);

}  // namespace kv
