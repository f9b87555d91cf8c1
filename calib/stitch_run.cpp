// Applying a double-fisheye stitcher's maps to I420 pictures: each output row is cut
// into runs of columns that read consecutive map entries of the same lens (or, in a
// blend band, of both lenses), and every run goes through a tight fixed-point loop.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "calib/lens_match.h"
#include "calib/parallel_rows.h"
#include "calib/photo_stitcher.h"
#include "calib/stitch_samplers.h"

namespace kv {
namespace {

using stitch::BicubicSample;
using stitch::ChromaSource;
using stitch::CubicTaps;
using stitch::LensBounds;

// Whether the vector loops may be used (tests switch them off to compare).
std::atomic<bool> g_vectorLoops{true};

// Mixes l and e with alpha out of 255, rounded to nearest: alpha 0 gives l exactly and 255 gives
// e. For example, l = 100, e = 200, alpha = 128 gives (12700 + 25600 + 127) / 255 = 38427 / 255 =
// 150.
inline int Blend(int l, int e, int alpha) { return (l * (255 - alpha) + e * alpha + 127) / 255; }

// What every segment of a run needs.
struct RunContext {
  const std::uint8_t* luma;
  std::ptrdiff_t lumaStride;
  ChromaSource chroma;
  std::size_t lumaBytes, uBytes, vBytes;  // each plane from its first row to the end of its last
  StitchSampling sampling;
  bool vector;  // the AVX2 loops
  LensBounds bounds[2];
  const CubicTaps* taps;
  const LensTables* tables;  // each lens's samples go through them, when given
};

using stitch::MapThrough;

// One lens's samples of a segment: entries a[0..n) for luma columns out[0..n).
void LumaSegment(const RunContext& c, const StitchMapEntry* a, int lens, std::uint8_t* out, int n) {
  // Bicubic always takes the per-sample path, clamped to the lens's own bounds, whether or not the
  // vector loops are on.
  if (c.sampling == StitchSampling::kBicubic) {
    const LensBounds& b = c.bounds[lens];
    for (int k = 0; k < n; ++k) out[k] = BicubicSample(c.luma, c.lumaStride, a[k], b, *c.taps);
  } else if (c.vector) {
    stitch::LumaRunAvx2(c.luma, c.lumaStride, c.lumaBytes, a, out, n);
  } else {
    stitch::LumaRun(c.luma, c.lumaStride, a, out, n);
  }
}

// A segment of an output row, columns [begin, end): black where no lens reaches,
// one lens's entries a[j - begin], or in a band both lenses mixed with the weight of
// b: alphas[j - begin] (rotations 0, 180, and turned stitchers) or rowAlpha (90, 270).
void Segment(const RunContext& c, std::uint8_t* luma, std::uint8_t* cu, std::uint8_t* cv, int begin, int end,
             int lensA, const StitchMapEntry* a, int lensB, const StitchMapEntry* b,
             const std::uint8_t* alphas, int rowAlpha) {
  const int n = end - begin;
  // Rounds begin up to even. For example, begin 5 gives 6 and begin 4 stays 4, so every chroma
  // sample is written from the entry of its even luma column.
  const int firstChroma = begin + (begin & 1);  // chroma comes from the even columns
  // No lens reaches these columns, so luma is set to 0 and chroma to 128, the neutral value.
  if (lensA < 0) {
    std::memset(luma + begin, 0, static_cast<std::size_t>(n));
    if (cu)
      for (int j = firstChroma; j < end; j += 2) cu[j / 2] = cv[j / 2] = 128;
    return;
  }
  LumaSegment(c, a, lensA, luma + begin, n);
  // The tables correct each lens before mixing, so the blend mixes corrected values.
  if (c.tables) MapThrough(c.tables->plane[lensA][0], luma + begin, n);
  if (lensB >= 0) {
    std::uint8_t other[64];  // bands are at most kMaxBlendWidth wide
    // Works in chunks of 64 through the fixed buffer, so any band width stays within it.
    for (int k0 = 0; k0 < n; k0 += 64) {
      const int m = std::min(64, n - k0);
      LumaSegment(c, b + k0, lensB, other, m);
      if (c.tables) MapThrough(c.tables->plane[lensB][0], other, m);
      for (int k = 0; k < m; ++k) {
        const int j = begin + k0 + k;
        const int alpha = alphas ? alphas[k0 + k] : rowAlpha;
        luma[j] = static_cast<std::uint8_t>(Blend(luma[j], other[k], alpha));
      }
    }
  }
  // Odd output rows are passed without chroma pointers, because I420 keeps one chroma row per two
  // luma rows.
  if (!cu) return;
  if (lensB < 0) {
    // Counts the even columns in [firstChroma, end). For example, begin 5 and end 12 give 3
    // (columns 6, 8, 10); begin 4 and end 11 give 4.
    const int count = (end - firstChroma + 1) / 2;
    // Starts at the entry of the first even column; the chroma loops take every second entry from
    // here.
    const StitchMapEntry* e = a + (firstChroma - begin);
    if (c.vector) {
      stitch::ChromaRunAvx2(c.chroma, c.uBytes, c.vBytes, e, cu + firstChroma / 2, cv + firstChroma / 2, count);
    } else {
      stitch::ChromaRun(c.chroma, e, cu + firstChroma / 2, cv + firstChroma / 2, count);
    }
    if (c.tables) {
      MapThrough(c.tables->plane[lensA][1], cu + firstChroma / 2, count);
      MapThrough(c.tables->plane[lensA][2], cv + firstChroma / 2, count);
    }
    return;
  }
  // In a band, chroma is sampled one column at a time from both lenses, mapped through each lens's
  // tables, then blended.
  for (int j = firstChroma; j < end; j += 2) {
    const int k = j - begin;
    int u, v;
    int ub, vb;
    stitch::ChromaSample(c.chroma, a[k], &u, &v);
    stitch::ChromaSample(c.chroma, b[k], &ub, &vb);
    if (c.tables) {
      u = c.tables->plane[lensA][1][u];
      v = c.tables->plane[lensA][2][v];
      ub = c.tables->plane[lensB][1][ub];
      vb = c.tables->plane[lensB][2][vb];
    }
    const int alpha = alphas ? alphas[k] : rowAlpha;
    u = Blend(u, ub, alpha);
    v = Blend(v, vb, alpha);
    cu[j / 2] = static_cast<std::uint8_t>(u);
    cv[j / 2] = static_cast<std::uint8_t>(v);
  }
}

RunContext ContextFor(const Stitcher& s, const YuvPlanes& src, StitchSampling sampling, const LensTables* tables) {
  RunContext c;
  c.tables = tables;
  c.luma = src.plane[0];
  c.lumaStride = src.stride[0];
  // The last chroma column and row are the clamp limits for a sample's right and lower neighbours.
  c.chroma = {src.plane[1], src.plane[2], src.stride[1], src.stride[2], src.width[1] - 1, src.height[1] - 1};
  // Counts the bytes from the plane's first pixel to the end of its last row, without the last
  // row's padding. For example, stride 2048, height 1080 and width 1920 give 2048 × 1079 + 1920 =
  // 2211712. The vector loops check their reads against this.
  auto bytes = [&](int i) {
    return static_cast<std::size_t>(src.stride[i]) * static_cast<std::size_t>(src.height[i] - 1) +
           static_cast<std::size_t>(src.width[i]);
  };
  c.lumaBytes = bytes(0);
  c.uBytes = bytes(1);
  c.vBytes = bytes(2);
  c.sampling = sampling;
  // Read once per context, so every row of a run uses the same loops even if the switch changes
  // during the run.
  c.vector = stitch::VectorLoopsOn();
  // The tap table is only looked up for bicubic sampling.
  c.taps = sampling == StitchSampling::kBicubic ? &stitch::CubicTapTable() : nullptr;
  stitch::LensBoundsOf(s, c.bounds);
  return c;
}

bool Fits(const Stitcher* s, const YuvPlanes& src, const YuvPlanes& dst) {
  // Both pictures must be I420 at the stitcher's source and output sizes.
  if (!s || !IsI420Of(src, s->sourceWidth, s->sourceHeight) || !IsI420Of(dst, s->outputWidth, s->outputHeight))
    return false;
  // A turned stitcher needs outputHeight + 1 span offsets, because row i owns spans rowSpans[i] to
  // rowSpans[i + 1].
  if (s->turned) return s->rowSpans.size() == static_cast<std::size_t>(s->outputHeight) + 1;
  // Otherwise there is one placement per output row when rotated 90 or 270, and one per output
  // column in the other cases.
  return static_cast<int>(s->placements.size()) ==
         (s->rotation == 90 || s->rotation == 270 ? s->outputHeight : s->outputWidth);
}

// A turned stitcher's row i: span after span.
void TurnedRow(const Stitcher& s, const RunContext& c, int i, std::uint8_t* luma, std::uint8_t* cu,
               std::uint8_t* cv) {
  // The map row of output row i, with outputWidth entries; each span indexes it by output column.
  const StitchMapEntry* row = s.pixelMap.data() + static_cast<std::size_t>(i) * s.outputWidth;
  for (std::uint32_t k = s.rowSpans[static_cast<std::size_t>(i)]; k < s.rowSpans[static_cast<std::size_t>(i) + 1]; ++k) {
    const StitchSpan& span = s.spans[k];
    const bool band = span.lensB >= 0;
    // A band span takes its second lens's entries and its alphas from the same offset span.band;
    // rowAlpha is then unused.
    Segment(c, luma, cu, cv, span.begin, span.end, span.lensA, row + span.begin, span.lensB,
            band ? s.bandMap.data() + span.band : nullptr, band ? s.bandAlpha.data() + span.band : nullptr, 0);
  }
}

void RunRows(const Stitcher& s, const RunContext& c, const YuvPlanes& dst, int rowBegin, int rowEnd) {
  // At 90 and 270 degrees, each output row has its own placement, so it is handled as a single
  // segment.
  const bool tipped = s.rotation == 90 || s.rotation == 270;
  const int wo = s.outputWidth;
  const std::size_t wr = static_cast<std::size_t>(s.regionWidth);
  const StitchMapEntry* maps[2] = {s.maps[0].data(), s.maps[1].data()};
  for (int i = rowBegin; i < rowEnd; ++i) {
    std::uint8_t* luma = dst.plane[0] + static_cast<std::size_t>(i) * dst.stride[0];
    // Chroma is written only on even rows, into chroma row i / 2.
    const bool chromaRow = (i & 1) == 0;
    std::uint8_t* cu = chromaRow ? dst.plane[1] + static_cast<std::size_t>(i / 2) * dst.stride[1] : nullptr;
    std::uint8_t* cv = chromaRow ? dst.plane[2] + static_cast<std::size_t>(i / 2) * dst.stride[2] : nullptr;
    if (s.turned) {
      TurnedRow(s, c, i, luma, cu, cv);
      continue;
    }
    if (tipped) {
      // The whole row reads one region row of each lens it takes.
      const StitchPlacement& p = s.placements[static_cast<std::size_t>(i)];
      const StitchMapEntry* a = p.lensA >= 0 ? maps[p.lensA] + static_cast<std::size_t>(p.indexA) * wr : nullptr;
      const StitchMapEntry* b = p.lensB >= 0 ? maps[p.lensB] + static_cast<std::size_t>(p.indexB) * wr : nullptr;
      // One alpha from the placement serves every column of the row.
      Segment(c, luma, cu, cv, 0, wo, p.lensA, a, p.lensB, b, nullptr, p.alpha);
      continue;
    }
    // Region row i starts i × regionWidth entries into each lens's map; the column runs give the
    // same layout in every row, shifted by indexA or indexB.
    const std::size_t rowStart = static_cast<std::size_t>(i) * wr;
    for (const StitchColumnRun& run : s.columnRuns) {
      const StitchPlacement& p = run.first;
      const StitchMapEntry* a = p.lensA >= 0 ? maps[p.lensA] + rowStart + p.indexA : nullptr;
      const StitchMapEntry* b = p.lensB >= 0 ? maps[p.lensB] + rowStart + p.indexB : nullptr;
      // The alphas are indexed by output column, so a run starts at columnAlpha[run.begin].
      Segment(c, luma, cu, cv, run.begin, run.end, p.lensA, a, p.lensB, b, s.columnAlpha.data() + run.begin, 0);
    }
  }
}

}  // namespace

void SetStitchVectorLoops(bool enabled) { g_vectorLoops.store(enabled); }

StitchCode RunStitcherRows(const Stitcher* s, const YuvPlanes& src, const YuvPlanes& dst, int rowBegin, int rowEnd,
                           StitchSampling sampling, const LensTables* tables) {
  // An odd rowBegin is refused, so that a range never starts on a luma row whose chroma row
  // belongs to the range before it.
  if (!Fits(s, src, dst) || rowBegin < 0 || (rowBegin & 1) || rowEnd < rowBegin || rowEnd > s->outputHeight)
    return StitchCode::kNoResources;
  RunRows(*s, ContextFor(*s, src, sampling, tables), dst, rowBegin, rowEnd);
  return StitchCode::kOk;
}

StitchCode RunStitcher(const Stitcher* s, const YuvPlanes& src, const YuvPlanes& dst, StitchSampling sampling,
                       const LensTables* tables) {
  if (!Fits(s, src, dst)) return StitchCode::kNoResources;
  // The context is built once and only read by the row ranges, which may run at the same time.
  const RunContext c = ContextFor(*s, src, sampling, tables);
  ForEachRowRange(s->outputHeight, 2, [&](int begin, int end) { RunRows(*s, c, dst, begin, end); });
  return StitchCode::kOk;
}

namespace stitch {

// Both the switch and the processor must allow the vector loops.
bool VectorLoopsOn() { return g_vectorLoops.load(std::memory_order_relaxed) && Avx2Available(); }

// The source holds the two fisheyes side by side, or stacked when it is taller than wide. For
// example, 3840 × 1920 gives lens 0 x 0..1919 and lens 1 x 1920..3839, both with y 0..1919.
void LensBoundsOf(const Stitcher& s, LensBounds bounds[2]) {
  const bool vertical = s.sourceHeight > s.sourceWidth;
  const int halfWidth = vertical ? s.sourceWidth : s.sourceWidth / 2;
  const int halfHeight = vertical ? s.sourceHeight / 2 : s.sourceHeight;
  for (int lens = 0; lens < 2; ++lens) {
    const int x0 = lens == 1 && !vertical ? halfWidth : 0, y0 = lens == 1 && vertical ? halfHeight : 0;
    bounds[lens] = {x0, x0 + halfWidth - 1, y0, y0 + halfHeight - 1};
  }
}

// Catmull-Rom weights for 256 fractions, in units of 1/128, built once on first use.
const CubicTaps& CubicTapTable() {
  static const CubicTaps taps = [] {
    CubicTaps t{};
    for (int i = 0; i < 256; ++i) {
      const double x = i / 255.0, x2 = x * x, x3 = x2 * x;
      const double f[4] = {(-x3 + 2 * x2 - x) / 2, (3 * x3 - 5 * x2 + 2) / 2, (-3 * x3 + 4 * x2 + x) / 2,
                           (x3 - x2) / 2};
      int sum = 0, largest = 0;
      for (int k = 0; k < 4; ++k) {
        // Rounds to nearest, so the four taps of a row can sum to slightly more or less than 128.
        t.w[i][k] = static_cast<std::int16_t>(std::lround(f[k] * 128));
        sum += t.w[i][k];
        if (t.w[i][k] > t.w[i][largest]) largest = k;
      }
      // Moves the rounding difference onto the largest tap, so each row sums to exactly 128 and
      // flat areas keep their value. For example, at i = 0 the taps are {0, 128, 0, 0} and nothing
      // changes.
      t.w[i][largest] = static_cast<std::int16_t>(t.w[i][largest] + 128 - sum);
    }
    return t;
  }();
  return taps;
}

}  // namespace stitch
}  // namespace kv
