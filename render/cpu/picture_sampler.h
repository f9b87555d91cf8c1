#pragma once
// Colours of the output pixels from their sample positions, as the renderer's
// textures and fragment programs give them: bilinear filtering in fixed point with
// texel centres at +0.5 (GL_LINEAR), the YUV planes clamped at their edges and a BGRA
// picture repeated (as the renderer's textures are set up), YUV converted with the
// renderer's matrix and offset, and the two lenses mixed by their weight after each
// was converted.
#include <cstdint>

#include "render/cpu/sample_map.h"
#include "render/cpu/source_picture.h"

namespace kv {

// The YUV to RGB conversion in 1/65536ths, for 8-bit values (yuv_colour.h).
struct FixedYuvToRgb {
  std::int32_t m[3][3];  // [rgb row][y, u, v]
  std::int32_t offset[3];  // with the rounding half
};
FixedYuvToRgb FixedConversion(const YuvColour& colour);

// Writes rows [begin, end) of the map's output as 4-byte B, G, R, A pixels, row begin
// at bgra and each next one pitch bytes on, from map and picture (usable,
// SourcePictureUsable). Pixels no triangle covers are black; every alpha is 255.
void SampleRows(const SampleMap& map, const SourcePicture& picture, const FixedYuvToRgb& conversion,
                std::uint8_t* bgra, int pitch, int begin, int end);

}  // namespace kv
