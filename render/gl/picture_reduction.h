#pragma once
// A YUV picture reduced by halving its sides once or twice, each output texel the
// mean of the 2 x 2 (or 4 x 4) texels it covers. A view that shows the picture
// smaller than it is samples a texture a quarter (or a sixteenth) of the size: less to
// upload and fewer memory lines touched for every fragment, for the same picture on
// screen. A side of odd length rounds up, its last texel repeated.
#include <cstdint>
#include <vector>

#include "render/gl/video_picture.h"

namespace kv {

// The side of a picture side halved `halvings` times.
inline int ReducedSide(int side, int halvings) {
  for (int i = 0; i < halvings; ++i) side = (side + 1) / 2;
  return side;
}

// Writes picture (I420 or NV12) halved 1 or 2 times into storage and describes it in
// out (planes packed, pitches the rows' widths). False for another format or count.
bool ReducePicture(const VideoPicture& picture, int halvings, std::vector<std::uint8_t>* storage, VideoPicture* out);

}  // namespace kv
