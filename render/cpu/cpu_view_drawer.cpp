/*
 * Renders a view of a source picture on the CPU into a BGRA buffer, into I420 planes, or into YUV
 * 4:2:0 planes sampled straight from a YUV source. Each entry point first checks the picture and
 * the output, then calls PrepareMap. PrepareMap describes the view and rebuilds the cached sample
 * map only when something in MapKey has changed. The rows are then sampled in parallel through
 * ForEachRowRange, and every row range reads the same map_. The map stays valid across calls, so
 * drawing the same view again costs only the sampling.
 */
#include "render/cpu/cpu_view_drawer.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "calib/parallel_rows.h"
#include "render/cpu/picture_sampler.h"
#include "render/cpu/rgb_to_yuv.h"
#include "render/cpu/yuv_sampler.h"
#include "render/models/view_geometry.h"
#include "render/models/view_modes.h"

namespace kv {
namespace {

// The output planes are there and their rows hold width pixels (chroma half of it).
bool PlanesFit(const CpuViewDrawer::I420Planes& out, int width, int height) {
  // Chroma widths round up, so a 5-pixel row needs 3 chroma samples.
  const int chromaWidth = (width + 1) / 2;
  return width > 0 && height > 0 && out.planes[0] && out.planes[1] && out.planes[2] && out.pitches[0] >= width &&
         out.pitches[1] >= chromaWidth && out.pitches[2] >= chromaWidth;
}

}  // namespace

bool CpuViewDrawer::MapKey::operator==(const MapKey& o) const {
  const ViewGeometry& a = view;
  const ViewGeometry& b = o.view;
  // The mesh arrays are compared by address. A change made to their contents in place is caught
  // only through meshRevision.
  return std::equal(a.projection, a.projection + 16, b.projection) &&
         std::equal(a.modelView, a.modelView + 16, b.modelView) && std::equal(a.viewport, a.viewport + 4, b.viewport) &&
         a.positions == b.positions && a.uv == b.uv && a.uvB == b.uvB && a.indices == b.indices &&
         a.indexCount == b.indexCount && meshRevision == o.meshRevision && width == o.width && height == o.height &&
         pictureWidth == o.pictureWidth && pictureHeight == o.pictureHeight;
}

CpuDrawResult CpuViewDrawer::PrepareMap(const ShapeModelSet& models, int mode, bool flipped,
                                        const SourcePicture& picture, int width, int height) {
  MapKey key;
  if (!DescribeView(models, mode, flipped, width, height, picture.width, picture.height, &key.view))
    return CpuDrawResult::kNoView;
  // The flat 2D view has no shape model, so its revision is fixed at 0 and Model is not called.
  key.meshRevision = mode == kView2D ? 0 : models.Model(mode)->MeshRevision();
  key.width = width;
  key.height = height;
  key.pictureWidth = picture.width;
  key.pictureHeight = picture.height;
  if (!haveMap_ || !(key == key_)) {
    BuildSampleMap(key.view, width, height, picture.width, picture.height, &map_);
    key_ = key;
    haveMap_ = true;
    // Counts rebuilds only, which shows whether the cache is being reused.
    ++mapsBuilt_;
  }
  return CpuDrawResult::kDrawn;
}

CpuDrawResult CpuViewDrawer::Draw(const ShapeModelSet& models, int mode, bool flipped, const SourcePicture& picture,
                                  std::uint8_t* bgra, int pitch, int width, int height) {
  if (!SourcePictureUsable(picture)) return CpuDrawResult::kBadPicture;
  // The pitch is in bytes and each pixel takes 4, so a row must hold at least width pixels.
  if (!bgra || width <= 0 || height <= 0 || pitch / 4 < width) return CpuDrawResult::kBadOutput;
  const CpuDrawResult prepared = PrepareMap(models, mode, flipped, picture, width, height);
  if (prepared != CpuDrawResult::kDrawn) return prepared;
  const FixedYuvToRgb conversion = FixedConversion(picture.colour);
  ForEachRowRange(height, 1, [&](int begin, int end) {
    SampleRows(map_, picture, conversion, bgra + static_cast<std::ptrdiff_t>(begin) * pitch, pitch, begin, end);
  });
  return CpuDrawResult::kDrawn;
}

CpuDrawResult CpuViewDrawer::DrawI420(const ShapeModelSet& models, int mode, bool flipped,
                                      const SourcePicture& picture, const I420Planes& out, int width, int height) {
  if (!SourcePictureUsable(picture)) return CpuDrawResult::kBadPicture;
  if (!PlanesFit(out, width, height)) return CpuDrawResult::kBadOutput;
  const CpuDrawResult prepared = PrepareMap(models, mode, flipped, picture, width, height);
  if (prepared != CpuDrawResult::kDrawn) return prepared;
  const FixedYuvToRgb toRgb = FixedConversion(picture.colour);
  const FixedRgbToYuv toYuv = FixedRgbConversion(out.colour);
  // Two rows at a time through a small BGRA buffer of each thread's own.
  ForEachRowRange(height, 2, [&](int begin, int end) {
    // Holds two BGRA rows of width * 4 bytes each.
    std::vector<std::uint8_t> pair(static_cast<size_t>(width) * 8);
    for (int row = begin; row < end; row += 2) {
      // With an odd height the last pass has one row. For height 5, row 4 is converted alone, with
      // no second luma row, into chroma row 2.
      const int rows = std::min(2, end - row);
      SampleRows(map_, picture, toRgb, pair.data(), width * 4, row, row + rows);
      auto at = [&](int plane, int r) {
        return out.planes[plane] + static_cast<std::ptrdiff_t>(r) * out.pitches[plane];
      };
      BgraRowsToI420(pair.data(), width * 4, width, rows, toYuv, at(0, row), rows == 2 ? at(0, row + 1) : nullptr,
                     at(1, row / 2), at(2, row / 2));
    }
  });
  return CpuDrawResult::kDrawn;
}

CpuDrawResult CpuViewDrawer::DrawYuv420(const ShapeModelSet& models, int mode, bool flipped,
                                        const SourcePicture& picture, const I420Planes& out, int width, int height) {
  // A BGRA source has no YUV planes to sample directly, so it takes the route through RGB instead.
  if (picture.format == SourcePixels::kBGRA) return DrawI420(models, mode, flipped, picture, out, width, height);
  if (!SourcePictureUsable(picture)) return CpuDrawResult::kBadPicture;
  if (!PlanesFit(out, width, height)) return CpuDrawResult::kBadOutput;
  const CpuDrawResult prepared = PrepareMap(models, mode, flipped, picture, width, height);
  if (prepared != CpuDrawResult::kDrawn) return prepared;
  // Converts the source's YUV colour description into the output's directly, without passing
  // through RGB.
  const FixedYuvToYuv conversion = FixedYuvConversion(picture.colour, out.colour);
  YuvPlanesOut planes;
  for (int i = 0; i < 3; ++i) planes.planes[i] = out.planes[i], planes.pitches[i] = out.pitches[i];
  ForEachRowRange(height, 2, [&](int begin, int end) { SampleYuvRows(map_, picture, conversion, planes, begin, end); });
  return CpuDrawResult::kDrawn;
}

}  // namespace kv
