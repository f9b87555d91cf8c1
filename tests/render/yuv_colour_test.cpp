/*
 * Checks how ResolveYuvColour picks the colour matrix and range. A matrix or range the file
 * declares always wins. Only an unknown one falls back to the decoder's chroma flag and the
 * picture size. The name parsers must map matrix and range names to the same constants, and an
 * unrecognised name such as a BT.2020 one gives the unknown matrix.
 */
#include <gtest/gtest.h>

#include "render/models/yuv_colour.h"

namespace kv {
namespace {

TEST(YuvColour, TheFileDecidesElseTheChromaAndThePictureSize) {
  struct Case {
    int matrix, range;
    bool fullRangeChroma;
    int w, h;
    int wantMatrix;
    bool wantFull;
  };
  const Case cases[] = {
      {kYuvMatrixBT601, kYuvRangeLimited, false, 3840, 1920, kYuvMatrixBT601, false},
      {kYuvMatrixBT709, kYuvRangeFull, false, 640, 480, kYuvMatrixBT709, true},
      // Undeclared: BT.709 from HD up, BT.601 below; full range when the decoder says so.
      {kYuvMatrixUnknown, kYuvRangeUnknown, false, 1280, 720, kYuvMatrixBT709, false},
      {kYuvMatrixUnknown, kYuvRangeUnknown, true, 720, 576, kYuvMatrixBT601, true},
      {kYuvMatrixUnknown, kYuvRangeLimited, true, 1920, 960, kYuvMatrixBT709, false},
  };
  // In the last case a declared limited range overrides the decoder's full-range flag, while its
  // unknown matrix still follows the size, so 1920 x 960 gives BT.709.
  for (const Case& c : cases) {
    const YuvColour got = ResolveYuvColour(c.matrix, c.range, c.fullRangeChroma, c.w, c.h);
    EXPECT_EQ(got.matrix, c.wantMatrix) << c.w << "x" << c.h;
    EXPECT_EQ(got.fullRange, c.wantFull) << c.w << "x" << c.h;
  }
  EXPECT_EQ(YuvMatrixFromName("BT.709"), kYuvMatrixBT709);
  EXPECT_EQ(YuvMatrixFromName("BT.470 System B/G"), kYuvMatrixBT601);
  EXPECT_EQ(YuvMatrixFromName("BT.2020 non-constant"), kYuvMatrixUnknown);
  EXPECT_EQ(YuvRangeFromName("Full"), kYuvRangeFull);
}

}  // namespace
}  // namespace kv
