/*
 * Works out the colour tags for an output video from its source's parameters and writes them onto
 * output stream parameters. Any unknown matrix, range, primaries or transfer is replaced by a
 * concrete value.
 */
#include "engine/transcode/colour_description.h"

#include "render/models/yuv_colour.h"

namespace kv::transcode {
namespace {

// The YUVJ formats are the pixel formats that carry full range in the format itself.
bool FullRangePixels(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

}  // namespace

ColourDescription DescriptionToWrite(const AVCodecParameters& source) {
  ColourDescription c;
  c.matrix = source.color_space;
  if (c.matrix == AVCOL_SPC_UNSPECIFIED || c.matrix == AVCOL_SPC_RESERVED) {
    // With matrix and range both unknown, ResolveYuvColour chooses from the picture size alone;
    // anything other than BT.709 is written as SMPTE 170M.
    const YuvColour assumed = ResolveYuvColour(kYuvMatrixUnknown, kYuvRangeUnknown, false, source.width, source.height);
    c.matrix = assumed.matrix == kYuvMatrixBT709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  }
  c.range = source.color_range;
  if (c.range == AVCOL_RANGE_UNSPECIFIED)
    c.range = FullRangePixels(source.format) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  c.primaries = source.color_primaries;
  if (c.primaries == AVCOL_PRI_UNSPECIFIED || c.primaries == AVCOL_PRI_RESERVED || c.primaries == AVCOL_PRI_RESERVED0)
    c.primaries = AVCOL_PRI_BT709;
  c.transfer = source.color_trc;
  if (c.transfer == AVCOL_TRC_UNSPECIFIED || c.transfer == AVCOL_TRC_RESERVED || c.transfer == AVCOL_TRC_RESERVED0)
    c.transfer = AVCOL_TRC_BT709;
  return c;
}

// All four fields are overwritten, including any the stream already had.
void Describe(const ColourDescription& colour, AVCodecParameters* out) {
  out->color_space = colour.matrix;
  out->color_range = colour.range;
  out->color_primaries = colour.primaries;
  out->color_trc = colour.transfer;
}

}  // namespace kv::transcode
