/*
 * Checks a picture before drawing: a positive size, the planes its format needs, and pitches at
 * least one row of each plane long.
 */
#include "render/cpu/source_picture.h"

namespace kv {

bool SourcePictureUsable(const SourcePicture& p) {
  if (p.width <= 0 || p.height <= 0) return false;
  // Chroma width is half the width rounded up: a 5-pixel row has 3 chroma samples, so NV12's
  // interleaved row needs at least 6 bytes.
  const int chromaWidth = (p.width + 1) / 2;
  switch (p.format) {
    case SourcePixels::kBGRA:
      return p.planes[0] && p.pitches[0] >= 4 * p.width;
    case SourcePixels::kI420:
      return p.planes[0] && p.planes[1] && p.planes[2] && p.pitches[0] >= p.width && p.pitches[1] >= chromaWidth &&
             p.pitches[2] >= chromaWidth;
    case SourcePixels::kNV12:
      return p.planes[0] && p.planes[1] && p.pitches[0] >= p.width && p.pitches[1] >= 2 * chromaWidth;
  }
  return false;
}

}  // namespace kv
