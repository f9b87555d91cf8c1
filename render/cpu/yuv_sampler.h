#pragma once
// The view straight from the decoder's 4:2:0 planes into an encoder's, without going
// through RGB: each output pixel's luma from the picture's luma, each 2 x 2 block's
// chroma from the picture's chroma at the block's mean position, both moved from the
// picture's colour description to the output's by one fixed-point matrix. About half
// the reads of drawing RGB and converting it back, and the same picture within what
// 4:2:0 keeps.
#include <cstdint>

#include "render/cpu/sample_map.h"
#include "render/cpu/source_picture.h"

namespace kv {

// Y, U, V codes of one colour description to another's, in 1/65536ths:
// out = m . (y, u, v) + offset.
struct FixedYuvToYuv {
  std::int32_t m[3][3];
  std::int32_t offset[3];  // with the rounding half
  std::uint8_t black[3];   // Y, U, V of black in the output's description
};
FixedYuvToYuv FixedYuvConversion(const YuvColour& from, const YuvColour& to);

struct YuvPlanesOut {
  std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};  // Y, U, V
  int pitches[3] = {0, 0, 0};
};

// Writes rows [begin, end) of the map's output (begin even) into out from a YUV
// picture (I420 or NV12). Pixels no triangle covers are black.
void SampleYuvRows(const SampleMap& map, const SourcePicture& picture, const FixedYuvToYuv& conversion,
                   const YuvPlanesOut& out, int begin, int end);

}  // namespace kv
