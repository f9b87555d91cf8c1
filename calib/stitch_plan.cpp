/*
 * Precomputes, from a double-fisheye Stitcher, a compact plan for filling output rows. Each row is
 * split into segments that are black, from one lens, or a blend band of two. Each segment's sample
 * positions and weights are packed into SampleGroups of kGroupSize lanes: a group whose lanes fit
 * a small window stores a base and packed offsets, and any other group stores an index into the
 * far list. CreateStitchPlan packs luma of lens A, then luma of lens B, then on even rows chroma A
 * and chroma B, and PlanRows consumes the groups in exactly that order. RowGroupCount must agree
 * with both. RunStitchPlan and RunStitchPlanRows check the picture sizes before drawing;
 * DestroyStitchPlan frees what CreateStitchPlan returned.
 */
#include "calib/stitch_plan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "calib/lens_match.h"
#include "calib/parallel_rows.h"
#include "calib/stitch_samplers.h"

namespace kv {

namespace {

using stitch::FarPosition;
using stitch::kGroupSize;
using stitch::SampleGroup;

// A stretch of an output row: black (no lens), one lens, or a blend band of two.
struct PlanSegment {
  // Columns [begin, end) of the row. lensA < 0 marks black, and lensB >= 0 marks a blend band.
  int begin = 0, end = 0;
  int lensA = -1, lensB = -1;
  // The 90 and 270 rows carry one weight for the whole row. Column runs set alphas to run.begin,
  // so they index the column weights by output column, while turned spans index the band weights
  // from span.band.
  int alpha = -1;  // the weight of lens B in a band, or -1: each pixel's own,
  std::uint32_t alphas = 0;  // the plan's alphas[alphas + j - begin] for column j
};

// Rounds up: a partial last group still takes a whole group, and 0 samples take none.
int GroupsOf(int samples) { return (samples + kGroupSize - 1) / kGroupSize; }

// The chroma columns of a segment: from the first even luma column on.
int FirstChroma(const PlanSegment& s) { return s.begin + (s.begin & 1); }
// Segment [5, 10) gives (10 - 6 + 1) / 2 = 2 chroma samples (columns 6 and 8), [4, 10) gives 3,
// and [5, 6) gives 0.
int ChromaCount(const PlanSegment& s) { return (s.end - FirstChroma(s) + 1) / 2; }

// One sample's position and weights of the next column and row.
struct Lane {
  // wx and wy are the weights of the next column and row, 0 to 255.
  int x, y, wx, wy;
};

}  // namespace

// The segments, groups and far positions are read-only once built, and every row range reads them
// together.
struct StitchPlan {
  int sourceWidth = 0, sourceHeight = 0, outputWidth = 0, outputHeight = 0;
  stitch::LensBounds bounds[2]{};
  std::vector<PlanSegment> segments;        // the rows' segments, row after row
  std::vector<std::uint32_t> rowSegments;   // row i's are [rowSegments[i], rowSegments[i + 1])
  std::vector<std::size_t> rowGroups;       // row i's groups start at groups[rowGroups[i]]
  std::vector<SampleGroup> groups;          // per row and segment: luma of lens A, of lens B; on even
                                            // rows chroma of lens A, of lens B
  std::vector<FarPosition> far;
  std::vector<std::uint8_t> alphas;         // the weights of lens B of the segments' pixels in bands
};

namespace {

// The groups a row's segments take.
std::size_t RowGroupCount(const StitchPlan& p, int row) {
  // Counts in the same order and under the same conditions that CreateStitchPlan packs, which is
  // what lets the groups be allocated once.
  std::size_t n = 0;
  for (std::uint32_t k = p.rowSegments[static_cast<std::size_t>(row)]; k < p.rowSegments[static_cast<std::size_t>(row) + 1]; ++k) {
    const PlanSegment& s = p.segments[k];
    if (s.lensA < 0) continue;
    const int lenses = s.lensB >= 0 ? 2 : 1;
    n += static_cast<std::size_t>(lenses * GroupsOf(s.end - s.begin));
    if ((row & 1) == 0) n += static_cast<std::size_t>(lenses * GroupsOf(ChromaCount(s)));
  }
  return n;
}

// Packs lanes [0, n) into groups from `out` on, the last group filled up with its
// last lane. Far positions are appended to the plan's list.
SampleGroup* Pack(const Lane* lanes, int n, SampleGroup* out, std::vector<FarPosition>* far) {
  // The last group is padded with copies of lane n - 1, so every lane of every group is a real
  // position.
  for (int k = 0; k < n; k += kGroupSize, ++out) {
    Lane l[kGroupSize];
    for (int q = 0; q < kGroupSize; ++q) l[q] = lanes[std::min(k + q, n - 1)];
    int x0 = l[0].x, x1 = l[0].x, y0 = l[0].y, y1 = l[0].y;
    for (const Lane& v : l) {
      x0 = std::min(x0, v.x);
      x1 = std::max(x1, v.x);
      y0 = std::min(y0, v.y);
      y1 = std::max(y1, v.y);
    }
    SampleGroup g{};
    for (int q = 0; q < kGroupSize; ++q) {
      g.wx[q] = static_cast<std::uint8_t>(l[q].wx);
      g.wy[q] = static_cast<std::uint8_t>(l[q].wy);
    }
    // A compact group stores its corner and, for each lane, the x offset in the low four bits and
    // the y offset above them. Lanes spanning x 100 to 110 and y 50 to 51 give corner (100, 50),
    // two rows, and offset 5 | 1 << 4 = 21 for the lane at (105, 51).
    if (x1 - x0 <= 14 && y1 - y0 < stitch::kMaxGroupRows) {
      g.x = static_cast<std::int16_t>(x0);
      g.y = static_cast<std::int16_t>(y0);
      g.rows = static_cast<std::uint8_t>(y1 - y0 + 1);
      for (int q = 0; q < kGroupSize; ++q) g.at[q] = static_cast<std::uint8_t>((l[q].x - x0) | (l[q].y - y0) << 4);
    } else {
      // Otherwise the group's offset bytes hold the index of its first far position, and all of
      // its lanes, padding included, are appended there.
      const std::uint32_t index = static_cast<std::uint32_t>(far->size());
      std::memcpy(g.at, &index, sizeof index);
      for (const Lane& v : l) far->push_back({static_cast<std::int16_t>(v.x), static_cast<std::int16_t>(v.y)});
    }
    *out = g;
  }
  return out;
}

// The luma lanes of map entries e[0..n).
void LumaLanes(const StitchMapEntry* e, int n, std::vector<Lane>* lanes) {
  lanes->resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) (*lanes)[static_cast<std::size_t>(k)] = {e[k].x, e[k].y, e[k].weightX1, e[k].weightY1};
}

// The chroma lanes of entries e[0], e[2], ..., e[2n - 2]: at half the luma position,
// as ChromaSample takes them; in the last chroma column or row the neighbour's
// weight becomes 0 (the sample itself then carries the whole weight, as the clamped
// neighbour would).
void ChromaLanes(const StitchMapEntry* e, int n, int maxX, int maxY, std::vector<Lane>* lanes) {
  lanes->resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const StitchMapEntry& a = e[2 * k];
    const int cx = a.x >> 1, cy = a.y >> 1;
    // Halving the luma position moves its odd bit into the weight. For a.x = 101 with weight 128,
    // cx = 50 and wx = (255 + 128) >> 1 = 191; for a.x = 100, wx = 64.
    int wx = ((a.x & 1) * 255 + a.weightX1) >> 1, wy = ((a.y & 1) * 255 + a.weightY1) >> 1;
    if (cx + 1 > maxX) wx = 0;
    if (cy + 1 > maxY) wy = 0;
    (*lanes)[static_cast<std::size_t>(k)] = {cx, cy, wx, wy};
  }
}

// Each output row's segments, with where their entries start in the maps.
struct SourcedSegment {
  PlanSegment segment;
  const StitchMapEntry* a;
  const StitchMapEntry* b;
};

// Builds one row's segments. A turned stitcher takes its spans and pixel map row. Rotations 90 and
// 270 give one whole-row segment from the row's placement. Otherwise every row shares the same
// column runs, with entries at the row's start plus each lens's index.
std::vector<SourcedSegment> RowSegments(const Stitcher& s, int row) {
  std::vector<SourcedSegment> out;
  if (s.turned) {
    const StitchMapEntry* entries = s.pixelMap.data() + static_cast<std::size_t>(row) * s.outputWidth;
    for (std::uint32_t k = s.rowSpans[static_cast<std::size_t>(row)]; k < s.rowSpans[static_cast<std::size_t>(row) + 1]; ++k) {
      const StitchSpan& span = s.spans[k];
      const bool band = span.lensB >= 0;
      out.push_back({{span.begin, span.end, span.lensA, span.lensB, -1, span.band},
                     span.lensA >= 0 ? entries + span.begin : nullptr,
                     band ? s.bandMap.data() + span.band : nullptr});
    }
    return out;
  }
  const std::size_t wr = static_cast<std::size_t>(s.regionWidth);
  const StitchMapEntry* maps[2] = {s.maps[0].data(), s.maps[1].data()};
  if (s.rotation == 90 || s.rotation == 270) {
    const StitchPlacement& p = s.placements[static_cast<std::size_t>(row)];
    SourcedSegment seg{{0, s.outputWidth, p.lensA, p.lensB, p.alpha, 0}, nullptr, nullptr};
    if (p.lensA >= 0) seg.a = maps[p.lensA] + static_cast<std::size_t>(p.indexA) * wr;
    if (p.lensB >= 0) seg.b = maps[p.lensB] + static_cast<std::size_t>(p.indexB) * wr;
    out.push_back(seg);
    return out;
  }
  const std::size_t rowStart = static_cast<std::size_t>(row) * wr;
  for (const StitchColumnRun& run : s.columnRuns) {
    const StitchPlacement& p = run.first;
    SourcedSegment seg{{run.begin, run.end, p.lensA, p.lensB, -1, static_cast<std::uint32_t>(run.begin)}, nullptr,
                       nullptr};
    if (p.lensA >= 0) seg.a = maps[p.lensA] + rowStart + p.indexA;
    if (p.lensB >= 0) seg.b = maps[p.lensB] + rowStart + p.indexB;
    out.push_back(seg);
  }
  return out;
}

// Rounded weighting of e by alpha over 255: l = 100, e = 200 and alpha = 128 give (12700 + 25600 +
// 127) / 255 = 150.
inline std::uint8_t Blend(int l, int e, int alpha) { return static_cast<std::uint8_t>((l * (255 - alpha) + e * alpha + 127) / 255); }

// What every row of a run needs.
struct PlanContext {
  const StitchPlan* plan;
  const std::uint8_t* src[3];
  std::ptrdiff_t stride[3];
  // stride x (rows - 1) + width: the last row counts only its width, not its full stride.
  std::size_t bytes[3];  // each plane from its first row to the end of its last
  StitchSampling sampling;
  bool vector;
  const stitch::CubicTaps* taps;
  const LensTables* tables;  // each lens's samples go through them, when given
};

using stitch::MapThrough;

// Samples out[0..n) of one plane from groups g.
void Samples(const PlanContext& c, int plane, const SampleGroup* g, std::uint8_t* out, int n) {
  const FarPosition* far = c.plan->far.data();
  if (c.vector) {
    stitch::GroupRunAvx2(c.src[plane], c.stride[plane], c.bytes[plane], g, far, out, n);
  } else {
    stitch::GroupRun(c.src[plane], c.stride[plane], g, far, out, n);
  }
}

// Samples of both chroma planes.
void ChromaSamples(const PlanContext& c, const SampleGroup* g, std::uint8_t* u, std::uint8_t* v, int n) {
  if (!c.vector) {
    Samples(c, 1, g, u, n);
    Samples(c, 2, g, v, n);
    return;
  }
  stitch::GroupPairRunAvx2({c.src[1], c.stride[1], c.bytes[1]}, {c.src[2], c.stride[2], c.bytes[2]}, g,
                           c.plan->far.data(), u, v, n);
}

// Bicubic luma rebuilds a map entry from each lane, the first weight being 255 minus the next's,
// and samples within the lens's bounds. Other samplings go straight to the group runs.
void LumaSamples(const PlanContext& c, int lens, const SampleGroup* g, std::uint8_t* out, int n) {
  if (c.sampling != StitchSampling::kBicubic) {
    Samples(c, 0, g, out, n);
    return;
  }
  const stitch::LensBounds& b = c.plan->bounds[lens];
  for (int k = 0; k < n; ++k) {
    const SampleGroup& group = g[k / kGroupSize];
    const int q = k % kGroupSize;
    int x, y;
    stitch::GroupPosition(group, c.plan->far.data(), q, &x, &y);
    StitchMapEntry e{static_cast<std::int16_t>(x), static_cast<std::uint8_t>(255 - group.wx[q]), group.wx[q],
                     static_cast<std::int16_t>(y), static_cast<std::uint8_t>(255 - group.wy[q]), group.wy[q]};
    out[k] = stitch::BicubicSample(c.src[0], c.stride[0], e, b, *c.taps);
  }
}

// Output rows [rowBegin, rowEnd).
void PlanRows(const PlanContext& c, const YuvPlanes& dst, int rowBegin, int rowEnd) {
  const StitchPlan& p = *c.plan;
  // Lens B's samples come in chunks of at most 64 and are blended into what lens A wrote.
  std::uint8_t other[3][64];  // lens B's samples of a band, 64 at a time
  for (int i = rowBegin; i < rowEnd; ++i) {
    std::uint8_t* luma = dst.plane[0] + static_cast<std::size_t>(i) * dst.stride[0];
    const bool chromaRow = (i & 1) == 0;
    std::uint8_t* cu = chromaRow ? dst.plane[1] + static_cast<std::size_t>(i / 2) * dst.stride[1] : nullptr;
    std::uint8_t* cv = chromaRow ? dst.plane[2] + static_cast<std::size_t>(i / 2) * dst.stride[2] : nullptr;
    // Groups are consumed in the same order Pack wrote them; each g advance matches one Pack call.
    const SampleGroup* g = p.groups.data() + p.rowGroups[static_cast<std::size_t>(i)];
    for (std::uint32_t k = p.rowSegments[static_cast<std::size_t>(i)]; k < p.rowSegments[static_cast<std::size_t>(i) + 1]; ++k) {
      const PlanSegment& s = p.segments[k];
      const int n = s.end - s.begin;
      const int firstChroma = FirstChroma(s), count = ChromaCount(s);
      // Black segments take no groups: luma 0, chroma 128.
      if (s.lensA < 0) {
        std::memset(luma + s.begin, 0, static_cast<std::size_t>(n));
        if (chromaRow && count > 0) {
          std::memset(cu + firstChroma / 2, 128, static_cast<std::size_t>(count));
          std::memset(cv + firstChroma / 2, 128, static_cast<std::size_t>(count));
        }
        continue;
      }
      auto alphaAt = [&](int column) {
        return s.alpha >= 0 ? s.alpha : p.alphas[s.alphas + static_cast<std::uint32_t>(column - s.begin)];
      };
      LumaSamples(c, s.lensA, g, luma + s.begin, n);
      // The lens tables correct each lens's samples before the blend.
      if (c.tables) MapThrough(c.tables->plane[s.lensA][0], luma + s.begin, n);
      g += GroupsOf(n);
      if (s.lensB >= 0) {
        for (int k0 = 0; k0 < n; k0 += 64) {
          const int m = std::min(64, n - k0);
          LumaSamples(c, s.lensB, g + k0 / kGroupSize, other[0], m);
          if (c.tables) MapThrough(c.tables->plane[s.lensB][0], other[0], m);
          for (int q = 0; q < m; ++q) {
            const int j = s.begin + k0 + q;
            luma[j] = Blend(luma[j], other[0][q], alphaAt(j));
          }
        }
        g += GroupsOf(n);
      }
      if (!chromaRow) continue;
      std::uint8_t* u = cu + firstChroma / 2;
      std::uint8_t* v = cv + firstChroma / 2;
      ChromaSamples(c, g, u, v, count);
      if (c.tables) {
        MapThrough(c.tables->plane[s.lensA][1], u, count);
        MapThrough(c.tables->plane[s.lensA][2], v, count);
      }
      g += GroupsOf(count);
      if (s.lensB >= 0) {
        for (int k0 = 0; k0 < count; k0 += 64) {
          const int m = std::min(64, count - k0);
          ChromaSamples(c, g + k0 / kGroupSize, other[1], other[2], m);
          if (c.tables) {
            MapThrough(c.tables->plane[s.lensB][1], other[1], m);
            MapThrough(c.tables->plane[s.lensB][2], other[2], m);
          }
          for (int q = 0; q < m; ++q) {
            // A chroma sample takes the weight of its luma column, firstChroma + 2 x its index.
            const int alpha = alphaAt(firstChroma + 2 * (k0 + q));
            u[k0 + q] = Blend(u[k0 + q], other[1][q], alpha);
            v[k0 + q] = Blend(v[k0 + q], other[2][q], alpha);
          }
        }
        g += GroupsOf(count);
      }
    }
  }
}

bool Fits(const StitchPlan* p, const YuvPlanes& src, const YuvPlanes& dst) {
  // A null plan also fails, as do pictures that are not I420 of the plan's sizes.
  return p && IsI420Of(src, p->sourceWidth, p->sourceHeight) && IsI420Of(dst, p->outputWidth, p->outputHeight);
}

PlanContext ContextFor(const StitchPlan& p, const YuvPlanes& src, StitchSampling sampling, const LensTables* tables) {
  PlanContext c{};
  c.tables = tables;
  c.plan = &p;
  for (int i = 0; i < 3; ++i) {
    c.src[i] = src.plane[i];
    c.stride[i] = src.stride[i];
    c.bytes[i] = static_cast<std::size_t>(src.stride[i]) * static_cast<std::size_t>(src.height[i] - 1) +
                 static_cast<std::size_t>(src.width[i]);
  }
  c.sampling = sampling;
  c.vector = stitch::VectorLoopsOn();
  // The cubic taps are fetched only for bicubic sampling.
  c.taps = sampling == StitchSampling::kBicubic ? &stitch::CubicTapTable() : nullptr;
  return c;
}

}  // namespace

// Returns an owned plan, to be freed with DestroyStitchPlan, or null on a null stitcher or when
// memory runs out.
StitchPlan* CreateStitchPlan(const Stitcher* stitcher) {
  if (!stitcher) return nullptr;
  const Stitcher& s = *stitcher;
  const int ho = s.outputHeight;
  // Last chroma index: a 4001-wide source has 2001 chroma columns, so maxX = 2000.
  const int maxX = (s.sourceWidth + 1) / 2 - 1, maxY = (s.sourceHeight + 1) / 2 - 1;
  std::unique_ptr<StitchPlan> p(new (std::nothrow) StitchPlan);
  if (!p) return nullptr;
  p->sourceWidth = s.sourceWidth;
  p->sourceHeight = s.sourceHeight;
  p->outputWidth = s.outputWidth;
  p->outputHeight = ho;
  stitch::LensBoundsOf(s, p->bounds);
  try {
    // The segments and how many groups each row takes, so that the groups are
    // allocated once.
    std::vector<std::vector<SourcedSegment>> rows(static_cast<std::size_t>(ho));
    // rowSegments and rowGroups hold ho + 1 offsets, so row i's entries run from offset i to
    // offset i + 1.
    p->rowSegments.reserve(static_cast<std::size_t>(ho) + 1);
    p->rowSegments.push_back(0);
    for (int i = 0; i < ho; ++i) {
      rows[static_cast<std::size_t>(i)] = RowSegments(s, i);
      for (const SourcedSegment& seg : rows[static_cast<std::size_t>(i)]) p->segments.push_back(seg.segment);
      p->rowSegments.push_back(static_cast<std::uint32_t>(p->segments.size()));
    }
    p->rowGroups.resize(static_cast<std::size_t>(ho) + 1);
    for (int i = 0; i < ho; ++i)
      p->rowGroups[static_cast<std::size_t>(i) + 1] = p->rowGroups[static_cast<std::size_t>(i)] + RowGroupCount(*p, i);
    // All groups are allocated here once; the packing below fills exactly RowGroupCount groups per
    // row.
    p->groups.resize(p->rowGroups.back());
    // Per-pixel band weights come from the band list when turned, and from the column list
    // otherwise.
    p->alphas = s.turned ? s.bandAlpha : s.columnAlpha;
    std::vector<Lane> lanes;
    for (int i = 0; i < ho; ++i) {
      SampleGroup* g = p->groups.data() + p->rowGroups[static_cast<std::size_t>(i)];
      for (const SourcedSegment& seg : rows[static_cast<std::size_t>(i)]) {
        const PlanSegment& ps = seg.segment;
        if (ps.lensA < 0) continue;
        const int n = ps.end - ps.begin;
        LumaLanes(seg.a, n, &lanes);
        g = Pack(lanes.data(), n, g, &p->far);
        if (seg.b) {
          LumaLanes(seg.b, n, &lanes);
          g = Pack(lanes.data(), n, g, &p->far);
        }
        if (i & 1) continue;
        const int offset = FirstChroma(ps) - ps.begin, count = ChromaCount(ps);
        ChromaLanes(seg.a + offset, count, maxX, maxY, &lanes);
        g = Pack(lanes.data(), count, g, &p->far);
        if (seg.b) {
          ChromaLanes(seg.b + offset, count, maxX, maxY, &lanes);
          g = Pack(lanes.data(), count, g, &p->far);
        }
      }
    }
    p->far.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return p.release();
}

std::size_t StitchPlanBytes(const StitchPlan* p) {
  if (!p) return 0;
  // Sums element counts of the plan's lists, not their capacities or the plan struct itself.
  return p->groups.size() * sizeof(SampleGroup) + p->far.size() * sizeof(FarPosition) +
         p->segments.size() * sizeof(PlanSegment) + p->rowSegments.size() * sizeof(std::uint32_t) +
         p->rowGroups.size() * sizeof(std::size_t) + p->alphas.size();
}

StitchCode RunStitchPlanRows(const StitchPlan* plan, const YuvPlanes& source, const YuvPlanes& destination,
                             int rowBegin, int rowEnd, StitchSampling sampling, const LensTables* tables) {
  // rowBegin must be even so that the first row drawn carries its chroma. rowEnd may be odd, and a
  // bad range returns kNoResources.
  if (!Fits(plan, source, destination) || rowBegin < 0 || (rowBegin & 1) || rowEnd < rowBegin ||
      rowEnd > plan->outputHeight)
    return StitchCode::kNoResources;
  PlanRows(ContextFor(*plan, source, sampling, tables), destination, rowBegin, rowEnd);
  return StitchCode::kOk;
}

StitchCode RunStitchPlan(const StitchPlan* plan, const YuvPlanes& source, const YuvPlanes& destination,
                         StitchSampling sampling, const LensTables* tables) {
  if (!Fits(plan, source, destination)) return StitchCode::kNoResources;
  const PlanContext c = ContextFor(*plan, source, sampling, tables);
  // PlanRows only reads c and the plan, and each range writes its own output rows.
  ForEachRowRange(plan->outputHeight, 2, [&](int begin, int end) { PlanRows(c, destination, begin, end); });
  return StitchCode::kOk;
}

// Deleting null is allowed, so a failed CreateStitchPlan result may be passed here.
void DestroyStitchPlan(StitchPlan* plan) { delete plan; }

}  // namespace kv
