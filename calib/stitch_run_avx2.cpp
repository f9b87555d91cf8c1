// The stitcher's bilinear loops eight output samples at a time with AVX2 gathers.
// Same arithmetic as the plain loops, so the results are identical; compiled for
// AVX2 function by function and only called when the processor has it.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "calib/stitch_samplers.h"

#define KV_AVX2 __attribute__((target("avx2")))

namespace kv::stitch {
namespace {

// Splits eight 8-byte map entries (four in e0, four in e1) into their first words
// (x, weight of x, weight of x + 1) and second words (y and its weights), in order.
KV_AVX2 inline void Split(__m256i e0, __m256i e1, __m256i* first, __m256i* second) {
  const __m256 a = _mm256_castsi256_ps(e0), b = _mm256_castsi256_ps(e1);
  const __m256i f = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i s = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  *first = _mm256_permute4x64_epi64(f, _MM_SHUFFLE(3, 1, 2, 0));
  *second = _mm256_permute4x64_epi64(s, _MM_SHUFFLE(3, 1, 2, 0));
}

// n / 65025 for n below 2^24 (the sums below stay under 16,613,888), exactly: n is
// exact as a float, and n x the float nearest 1/65025, truncated, gives the quotient
// for every such n (checked over the whole range).
KV_AVX2 inline __m256i DivideBy65025(__m256i n) {
  const __m256 inverse = _mm256_set1_ps(1.0f / 65025.0f);
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), inverse));
}

// (top x w0 + bottom x w1 + 32512) / 65025 per lane.
KV_AVX2 inline __m256i Vertical(__m256i top, __m256i bottom, __m256i w0, __m256i w1) {
  const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(top, w0), _mm256_mullo_epi32(bottom, w1));
  return DivideBy65025(_mm256_add_epi32(sum, _mm256_set1_epi32(32512)));
}

// The low byte of each of the eight lanes, stored as eight bytes.
KV_AVX2 inline void StoreBytes(__m256i v, std::uint8_t* out) {
  const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                        0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pick), _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}

// Bytes 0 and 1 of each lane as two 16-bit values: a gathered pixel and its right
// neighbour.
KV_AVX2 inline __m256i PixelPairs(__m256i gathered) {
  const __m256i pairs = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,  //
                                         0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
  return _mm256_shuffle_epi8(gathered, pairs);
}

// The pixel pairs of a chroma row; in the last column the pixel is paired with
// itself (its right neighbour is clamped to it).
KV_AVX2 inline __m256i ChromaPairs(__m256i gathered, __m256i lastColumn) {
  const __m256i selfPairs = _mm256_setr_epi8(0, -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12, -1,  //
                                             0, -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12, -1);
  return _mm256_blendv_epi8(PixelPairs(gathered), _mm256_shuffle_epi8(gathered, selfPairs), lastColumn);
}

// The smaller of the first and the last lane, in every lane: along an output row the
// source positions move one way, so this is the smallest (the range check below
// catches the rest).
KV_AVX2 inline __m256i EndsMinimum(__m256i v) {
  return _mm256_set1_epi32(std::min(_mm256_cvtsi256_si32(v), _mm256_extract_epi32(v, 7)));
}

// The pixel pairs of eight positions (x, y) that lie within 15 columns and two rows
// of each other, as most neighbours along an output row do: three 16-byte row loads
// and byte shuffles instead of gathers. False when they are spread wider, or the
// loads would pass the plane's end.
KV_AVX2 inline bool WindowPairs(const std::uint8_t* plane, std::ptrdiff_t stride, std::size_t planeBytes, __m256i x,
                                __m256i y, __m256i* upper, __m256i* lower) {
  const __m256i x0 = EndsMinimum(x), y0 = EndsMinimum(y);
  const __m256i dx = _mm256_sub_epi32(x, x0), dy = _mm256_sub_epi32(y, y0);
  // Both offsets in range, and not below the minimum taken: as unsigned, at most 14 and 1.
  const __m256i spread = _mm256_or_si256(
      _mm256_cmpgt_epi32(_mm256_xor_si256(dx, _mm256_set1_epi32(INT32_MIN)), _mm256_set1_epi32(INT32_MIN + 14)),
      _mm256_cmpgt_epi32(_mm256_xor_si256(dy, _mm256_set1_epi32(INT32_MIN)), _mm256_set1_epi32(INT32_MIN + 1)));
  if (_mm256_movemask_epi8(spread)) return false;
  const __m256i second = _mm256_cmpeq_epi32(dy, _mm256_set1_epi32(1));  // lanes whose rows start one lower
  const bool threeRows = _mm256_movemask_epi8(second) != 0;
  const std::ptrdiff_t start = _mm256_cvtsi256_si32(y0) * stride + _mm256_cvtsi256_si32(x0);
  if (start + (threeRows ? 2 : 1) * stride + 16 > static_cast<std::ptrdiff_t>(planeBytes)) return false;
  const std::uint8_t* r = plane + start;
  // Per lane: bytes dx and dx + 1 of the row window, each zero-extended to 16 bits.
  const __m256i index = _mm256_add_epi32(_mm256_add_epi32(dx, _mm256_slli_epi32(dx, 16)), _mm256_set1_epi32(static_cast<int>(0x80018000u)));
  const __m256i row0 = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r))), index);
  const __m256i row1 = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + stride))), index);
  if (!threeRows) {
    *upper = row0;
    *lower = row1;
    return true;
  }
  const __m256i row2 = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 2 * stride))), index);
  *upper = _mm256_blendv_epi8(row0, row1, second);
  *lower = _mm256_blendv_epi8(row1, row2, second);
  return true;
}

// 16 bytes of a source row, picked into pixel pairs by the index.
KV_AVX2 inline __m256i ShuffledRow(const std::uint8_t* p, __m256i index) {
  return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), index);
}

// Eight bytes zero-extended to eight 32-bit lanes.
KV_AVX2 inline __m256i Widen(const std::uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// What the samples of a group take from its record: the byte index that picks each
// sample's pixel pair out of a 16-byte row, its row offset, and its weights.
struct GroupShape {
  __m256i index, dy, wx, wy0, wy1;
};

KV_AVX2 inline GroupShape ShapeOf(const SampleGroup& g) {
  GroupShape s;
  const __m256i at = Widen(g.at);
  const __m256i dx = _mm256_and_si256(at, _mm256_set1_epi32(15));
  s.dy = _mm256_srli_epi32(at, 4);
  // Per lane: bytes dx and dx + 1 of a row, each zero-extended to 16 bits.
  s.index =
      _mm256_add_epi32(_mm256_add_epi32(dx, _mm256_slli_epi32(dx, 16)), _mm256_set1_epi32(static_cast<int>(0x80018000u)));
  const __m256i w255 = _mm256_set1_epi32(255);
  const __m256i wx1 = Widen(g.wx);
  s.wx = _mm256_or_si256(_mm256_sub_epi32(w255, wx1), _mm256_slli_epi32(wx1, 16));
  s.wy1 = Widen(g.wy);
  s.wy0 = _mm256_sub_epi32(w255, s.wy1);
  return s;
}

// The eight samples of a group from the window at r, which lies inside the plane.
KV_AVX2 inline __m256i WindowGroup(const std::uint8_t* r, std::ptrdiff_t stride, int rows, const GroupShape& s) {
  __m256i below = ShuffledRow(r + stride, s.index);
  __m256i upper = ShuffledRow(r, s.index), lower = below;
  // Lanes with a row offset of at least t take rows t and t + 1.
  for (int t = 1; t < rows; ++t) {
    const __m256i next = ShuffledRow(r + (t + 1) * stride, s.index);
    const __m256i down = _mm256_cmpgt_epi32(s.dy, _mm256_set1_epi32(t - 1));
    upper = _mm256_blendv_epi8(upper, below, down);
    lower = _mm256_blendv_epi8(lower, next, down);
    below = next;
  }
  return Vertical(_mm256_madd_epi16(upper, s.wx), _mm256_madd_epi16(lower, s.wx), s.wy0, s.wy1);
}

// Asks for the source rows of a group's window.
KV_AVX2 inline void Prefetch(const std::uint8_t* plane, std::ptrdiff_t stride, const SampleGroup& g) {
  const std::uint8_t* r = plane + static_cast<std::ptrdiff_t>(g.y) * stride + g.x;
  for (int t = 0; t <= g.rows; ++t) _mm_prefetch(reinterpret_cast<const char*>(r + t * stride), _MM_HINT_T0);
}

// Stores the first m of eight samples.
KV_AVX2 inline void StoreSamples(__m256i samples, std::uint8_t* out, int m) {
  if (m == kGroupSize) {
    StoreBytes(samples, out);
  } else {
    std::uint8_t last[kGroupSize];
    StoreBytes(samples, last);
    std::memcpy(out, last, static_cast<std::size_t>(m));
  }
}

// Whether a group's window can be read from a plane with row loads.
inline bool InWindow(const SampleGroup& g, std::ptrdiff_t start, std::ptrdiff_t stride, std::size_t planeBytes) {
  return g.rows != 0 && start + g.rows * stride + 16 <= static_cast<std::ptrdiff_t>(planeBytes);
}

KV_AVX2 inline __m256i Load(const StitchMapEntry* e) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e));
}

}  // namespace

bool Avx2Available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

KV_AVX2 void LumaRunAvx2(const std::uint8_t* plane, std::ptrdiff_t stride, std::size_t planeBytes,
                         const StitchMapEntry* a, std::uint8_t* out, int n) {
  const __m256i low16 = _mm256_set1_epi32(0xFFFF), lowByte = _mm256_set1_epi32(0xFF);
  const __m256i strides = _mm256_set1_epi32(static_cast<int>(stride));
  // The gathers read four bytes at the upper-left pixel and at the one below it: an
  // entry whose lower read would pass the plane's end is done the plain way.
  const __m256i lastStart = _mm256_set1_epi32(static_cast<int>(planeBytes) - static_cast<int>(stride) - 4);
  const __m256i weightPairs = _mm256_setr_epi8(2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1,  //
                                               2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1);
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    __m256i first, second;
    Split(Load(a + k), Load(a + k + 4), &first, &second);
    const __m256i x = _mm256_and_si256(first, low16), y = _mm256_and_si256(second, low16);
    __m256i upperPairs, lowerPairs;
    if (!WindowPairs(plane, stride, planeBytes, x, y, &upperPairs, &lowerPairs)) {
      const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(y, strides), x);
      if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(offset, lastStart))) {
        LumaRun(plane, stride, a + k, out + k, 8);
        continue;
      }
      upperPairs = PixelPairs(_mm256_i32gather_epi32(reinterpret_cast<const int*>(plane), offset, 1));
      lowerPairs = PixelPairs(_mm256_i32gather_epi32(reinterpret_cast<const int*>(plane + stride), offset, 1));
    }
    const __m256i wx = _mm256_shuffle_epi8(first, weightPairs);
    const __m256i top = _mm256_madd_epi16(upperPairs, wx);
    const __m256i bottom = _mm256_madd_epi16(lowerPairs, wx);
    const __m256i wy0 = _mm256_and_si256(_mm256_srli_epi32(second, 16), lowByte);
    const __m256i wy1 = _mm256_srli_epi32(second, 24);
    StoreBytes(Vertical(top, bottom, wy0, wy1), out + k);
  }
  LumaRun(plane, stride, a + k, out + k, n - k);
}

KV_AVX2 void ChromaRunAvx2(const ChromaSource& c, std::size_t planeBytesU, std::size_t planeBytesV,
                           const StitchMapEntry* a, std::uint8_t* u, std::uint8_t* v, int n) {
  const __m256i low16 = _mm256_set1_epi32(0xFFFF), one = _mm256_set1_epi32(1);
  const __m256i w255 = _mm256_set1_epi32(255);
  const __m256i maxX = _mm256_set1_epi32(c.maxX), maxY = _mm256_set1_epi32(c.maxY);
  const __m256i strideU = _mm256_set1_epi32(static_cast<int>(c.strideU));
  const __m256i strideV = _mm256_set1_epi32(static_cast<int>(c.strideV));
  const __m256i lastU = _mm256_set1_epi32(static_cast<int>(planeBytesU) - 4);
  const __m256i lastV = _mm256_set1_epi32(static_cast<int>(planeBytesV) - 4);
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    // The entries of the even luma columns: a[2k], a[2k + 2], ..., a[2k + 14].
    const StitchMapEntry* e = a + 2 * k;
    const __m256i even0 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(Load(e), Load(e + 4)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i even1 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(Load(e + 8), Load(e + 12)), _MM_SHUFFLE(3, 1, 2, 0));
    __m256i first, second;
    Split(even0, even1, &first, &second);
    const __m256i x = _mm256_and_si256(first, low16), y = _mm256_and_si256(second, low16);
    const __m256i cx = _mm256_srli_epi32(x, 1), cy = _mm256_srli_epi32(y, 1);
    const __m256i cy1 = _mm256_min_epi32(_mm256_add_epi32(cy, one), maxY);
    // Weights at half the luma position: ((odd ? 255 : 0) + weight of x + 1) / 2.
    const __m256i xOdd = _mm256_and_si256(x, one), yOdd = _mm256_and_si256(y, one);
    const __m256i wx1 = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(xOdd, 8), xOdd), _mm256_srli_epi32(first, 24)), 1);
    const __m256i wy1 = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(yOdd, 8), yOdd), _mm256_srli_epi32(second, 24)), 1);
    const __m256i wy0 = _mm256_sub_epi32(w255, wy1);
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(w255, wx1), _mm256_slli_epi32(wx1, 16));
    const __m256i u0 = _mm256_add_epi32(_mm256_mullo_epi32(cy, strideU), cx);
    const __m256i u1 = _mm256_add_epi32(_mm256_mullo_epi32(cy1, strideU), cx);
    const __m256i v0 = _mm256_add_epi32(_mm256_mullo_epi32(cy, strideV), cx);
    const __m256i v1 = _mm256_add_epi32(_mm256_mullo_epi32(cy1, strideV), cx);
    if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpgt_epi32(u1, lastU), _mm256_cmpgt_epi32(v1, lastV)))) {
      ChromaRun(c, e, u + k, v + k, 8);
      continue;
    }
    const __m256i lastColumn = _mm256_cmpgt_epi32(_mm256_add_epi32(cx, one), maxX);
    const int* pu = reinterpret_cast<const int*>(c.u);
    const int* pv = reinterpret_cast<const int*>(c.v);
    __m256i gu0 = _mm256_i32gather_epi32(pu, u0, 1), gu1 = _mm256_i32gather_epi32(pu, u1, 1);
    __m256i gv0 = _mm256_i32gather_epi32(pv, v0, 1), gv1 = _mm256_i32gather_epi32(pv, v1, 1);
    __m256i ut, ub, vt, vb;
    if (_mm256_movemask_epi8(lastColumn)) {
      ut = _mm256_madd_epi16(ChromaPairs(gu0, lastColumn), wx);
      ub = _mm256_madd_epi16(ChromaPairs(gu1, lastColumn), wx);
      vt = _mm256_madd_epi16(ChromaPairs(gv0, lastColumn), wx);
      vb = _mm256_madd_epi16(ChromaPairs(gv1, lastColumn), wx);
    } else {
      ut = _mm256_madd_epi16(PixelPairs(gu0), wx);
      ub = _mm256_madd_epi16(PixelPairs(gu1), wx);
      vt = _mm256_madd_epi16(PixelPairs(gv0), wx);
      vb = _mm256_madd_epi16(PixelPairs(gv1), wx);
    }
    StoreBytes(Vertical(ut, ub, wy0, wy1), u + k);
    StoreBytes(Vertical(vt, vb, wy0, wy1), v + k);
  }
  ChromaRun(c, a + 2 * k, u + k, v + k, n - k);
}

constexpr int kPrefetchAhead = 16;  // groups (measured: 8 to 32 about equal, none a quarter slower)

// The source rows a later group reads are asked for ahead: along an output row the
// positions follow a curve through the source that the processor's own prefetching
// does not foresee.
KV_AVX2 void GroupRunAvx2(const std::uint8_t* plane, std::ptrdiff_t stride, std::size_t planeBytes, const SampleGroup* g,
                          const FarPosition* far, std::uint8_t* out, int n) {
  for (int k = 0; k < n; k += kGroupSize, ++g) {
    const int m = std::min(kGroupSize, n - k);
    if (k + kPrefetchAhead * kGroupSize < n) Prefetch(plane, stride, g[kPrefetchAhead]);
    const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(g->y) * stride + g->x;
    if (!InWindow(*g, start, stride, planeBytes)) {  // far, or past the plane's end: the plain way
      for (int q = 0; q < m; ++q) out[k + q] = GroupSample(plane, stride, *g, far, q);
      continue;
    }
    StoreSamples(WindowGroup(plane + start, stride, g->rows, ShapeOf(*g)), out + k, m);
  }
}

KV_AVX2 void GroupPairRunAvx2(const GroupPlane& a, const GroupPlane& b, const SampleGroup* g, const FarPosition* far,
                              std::uint8_t* outA, std::uint8_t* outB, int n) {
  for (int k = 0; k < n; k += kGroupSize, ++g) {
    const int m = std::min(kGroupSize, n - k);
    if (k + kPrefetchAhead * kGroupSize < n) {
      Prefetch(a.plane, a.stride, g[kPrefetchAhead]);
      Prefetch(b.plane, b.stride, g[kPrefetchAhead]);
    }
    const std::ptrdiff_t startA = static_cast<std::ptrdiff_t>(g->y) * a.stride + g->x;
    const std::ptrdiff_t startB = static_cast<std::ptrdiff_t>(g->y) * b.stride + g->x;
    if (!InWindow(*g, startA, a.stride, a.bytes) || !InWindow(*g, startB, b.stride, b.bytes)) {
      for (int q = 0; q < m; ++q) {
        outA[k + q] = GroupSample(a.plane, a.stride, *g, far, q);
        outB[k + q] = GroupSample(b.plane, b.stride, *g, far, q);
      }
      continue;
    }
    const GroupShape shape = ShapeOf(*g);
    StoreSamples(WindowGroup(a.plane + startA, a.stride, g->rows, shape), outA + k, m);
    StoreSamples(WindowGroup(b.plane + startB, b.stride, g->rows, shape), outB + k, m);
  }
}

}  // namespace kv::stitch
