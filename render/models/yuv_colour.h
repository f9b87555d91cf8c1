#pragma once
// The colour description of a YUV video picture (which matrix, which range) and the
// affine map from sampled Y, U, V (each 0..1, as a texture gives an 8-bit value) to
// R, G, B (0..1) that the fragment programs apply. No OpenGL here.

namespace kv {

enum YuvMatrix {
  kYuvMatrixUnknown = 0,
  kYuvMatrixBT601 = 1,  // standard definition (also BT.470 B/G, SMPTE 170M)
  kYuvMatrixBT709 = 2,  // high definition and up
};

enum YuvRange {
  kYuvRangeUnknown = 0,
  kYuvRangeLimited = 1,  // Y 16..235, U and V 16..240
  kYuvRangeFull = 2,     // all of 0..255
};

struct YuvColour {
  int matrix = kYuvMatrixBT709;  // never unknown once resolved
  bool fullRange = false;
};

// What a picture of width x height is converted with: the file's own description
// where it has one; a full-range chroma from the decoder means full range; otherwise
// limited range, BT.709 from 1280 x 720 up and BT.601 below.
YuvColour ResolveYuvColour(int fileMatrix, int fileRange, bool fullRangeChroma, int width, int height);

// rgb = matrix * yuv + offset, for sampled values in 0..1. matrix is column-major (as
// a GLSL mat3 is uploaded): matrix[3 * column + row].
void YuvToRgbCoefficients(const YuvColour& colour, float matrix[9], float offset[3]);

// The matrix named by a file's colour description text (from MediaInfo: "BT.709",
// "BT.601", "BT.470 System B/G", ...): kYuvMatrixUnknown for any other.
int YuvMatrixFromName(const char* name);
// "Limited" or "Full"; kYuvRangeUnknown for any other.
int YuvRangeFromName(const char* name);

}  // namespace kv
