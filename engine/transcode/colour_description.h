#pragma once
// The colour description every video we write declares. A conversion or a copy keeps
// what its source says; where the source says nothing (or only part), it declares
// what the player assumes when it draws that source (the matrix by picture size,
// limited range unless the pixels are full-range ones, BT.709 primaries and
// transfer), so that every other player shows what ours shows.
extern "C" {
#include <libavcodec/codec_par.h>
}

namespace kv::transcode {

struct ColourDescription {
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
};

// The description to write for pictures that keep the source's YUV values (a
// stitched conversion, a cut, a join).
ColourDescription DescriptionToWrite(const AVCodecParameters& source);

// Sets the description on an output stream's parameters.
void Describe(const ColourDescription& colour, AVCodecParameters* out);

}  // namespace kv::transcode
