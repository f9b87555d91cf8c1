#pragma once
// Drawn B, G, R, A rows to 4:2:0 planes for an encoder, with a matrix and range
// (yuv_colour.h): the inverse of the conversion the renderer applies, so a picture
// converted here and shown by the renderer keeps its colours. Chroma is the mean of
// each 2 x 2 block (fewer pixels at an odd edge).
#include <cstdint>

#include "render/models/yuv_colour.h"

namespace kv {

// RGB codes to Y, U, V codes in 1/65536ths: code = m . (r, g, b) + offset.
struct FixedRgbToYuv {
  std::int32_t m[3][3];
  std::int32_t offset[3];  // with the rounding half
};
FixedRgbToYuv FixedRgbConversion(const YuvColour& colour);

// One or two rows of width pixels (the second at bgra + pitch when rows is 2) into
// their luma rows (y0, and y1 for the second) and one row of chroma.
void BgraRowsToI420(const std::uint8_t* bgra, int pitch, int width, int rows, const FixedRgbToYuv& conversion,
                    std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v);

}  // namespace kv
