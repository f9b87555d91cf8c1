// How far a video picture is reduced before upload: the size its texels show at in a
// view, the choice with its hysteresis, and the reduction itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/gl/picture_reduction.h"
#include "render/models/model_set.h"
#include "render/models/texel_density.h"
#include "render/models/view_geometry.h"
#include "render/models/view_modes.h"

namespace kv {
namespace {

TEST(TexelDensity, HalvingsFollowTheTexelSizeWithHysteresis) {
  struct Case {
    float pixelsPerTexel;
    int current, expected;
  } cases[] = {
      {2.0f, 0, 0},  {1.0f, 0, 0},  {0.45f, 0, 0},  // halved, a texel would show 0.9 pixels: kept whole
      {0.42f, 0, 1}, {0.2f, 0, 2},  {0.0f, 2, 0},   // nothing shown: nothing to gain
      {0.5f, 1, 1},  {0.56f, 1, 1}, {0.6f, 1, 0},   // given back past 1.15 pixels a texel
      {0.28f, 2, 2}, {0.3f, 2, 1},  {0.21f, 1, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextureHalvings(c.pixelsPerTexel, c.current), c.expected)
        << c.pixelsPerTexel << " pixels a texel, halved " << c.current << " times before";
}

TEST(TexelDensity, ViewsOfPicturesChooseTheirReduction) {
  // The 2D quad fills its viewport: a texel shows viewport / picture pixels.
  float projection[16], modelView[16];
  FlatViewMatrices(projection, modelView);
  const int flat[4] = {0, 0, 1000, 500};
  EXPECT_NEAR(PixelsPerTexel(projection, modelView, flat, kFlatPositions, kFlatUv, kFlatIndices, kFlatIndexCount, 4000,
                             2000),
              0.25f, 0.01f);
  // The sphere of a 2:1 picture in a window of the player's size, from its home view
  // and zoomed in.
  struct Case {
    int pictureWidth, fov, expected;
  } cases[] = {{1920, 0, 0}, {3840, 0, 1}, {5760, 0, 2}, {7680, 0, 2}, {3840, 65, 0}, {7680, 65, 1}};
  for (const Case& c : cases) {
    ShapeModelSet set;
    set.SetSourceLayout(kLayoutEquirect, nullptr, nullptr, c.pictureWidth, c.pictureWidth / 2);
    set.EnterMode(kViewSphere, false);
    if (c.fov) set.Model(kViewSphere)->View().fov = static_cast<float>(c.fov);
    set.StepView(kViewSphere, false);
    ViewGeometry g;
    ASSERT_TRUE(DescribeView(set, kViewSphere, false, 1024, 512, c.pictureWidth, c.pictureWidth / 2, &g));
    const float density = PixelsPerTexel(g.projection, g.modelView, g.viewport, g.positions, g.uv, g.indices,
                                         g.indexCount, c.pictureWidth, c.pictureWidth / 2);
    EXPECT_EQ(TextureHalvings(density, 0), c.expected)
        << c.pictureWidth << " wide at fov " << c.fov << ": " << density << " pixels a texel";
  }
}

TEST(PictureReduction, BlocksAreAveragedAndOddSidesRepeatTheirLastTexel) {
  // A 5 x 3 I420 picture: luma x + 10 y, chroma (3 x 2) two ramps.
  std::vector<std::uint8_t> y(15), u(6), v(6);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) y[static_cast<size_t>(r * 5 + c)] = static_cast<std::uint8_t>(c + 10 * r);
  for (int i = 0; i < 6; ++i) u[static_cast<size_t>(i)] = static_cast<std::uint8_t>(100 + 4 * i), v[static_cast<size_t>(i)] = 50;
  VideoPicture in;
  in.format = kPixelsI420;
  in.width = 5, in.height = 3;
  in.planes[0] = y.data(), in.planes[1] = u.data(), in.planes[2] = v.data();
  in.pitches[0] = 5, in.pitches[1] = in.pitches[2] = 3;
  std::vector<std::uint8_t> storage;
  VideoPicture out;
  ASSERT_TRUE(ReducePicture(in, 1, &storage, &out));
  ASSERT_EQ(out.width, 3);
  ASSERT_EQ(out.height, 2);
  const std::uint8_t* ly = out.planes[0];
  // (0 + 1 + 10 + 11) / 4 = 5.5 rounds to 6; the last column repeats x = 4; the last
  // row repeats y = 2.
  EXPECT_EQ(ly[0], 6);
  EXPECT_EQ(ly[1], 8);
  EXPECT_EQ(ly[2], 9);
  EXPECT_EQ(ly[3], 21);
  EXPECT_EQ(ly[5], 24);
  // Chroma 3 x 2 -> 2 x 1: (100 + 104 + 112 + 116) / 4 = 108, then (108 + 108 + 120 + 120) / 4.
  EXPECT_EQ(out.pitches[1], 2);
  EXPECT_EQ(out.planes[1][0], 108);
  EXPECT_EQ(out.planes[1][1], 114);
  EXPECT_EQ(out.planes[2][0], 50);

  // NV12 halved twice: 8 x 4 -> 2 x 1, chroma pairs kept apart.
  std::vector<std::uint8_t> y8(32, 40), uv(16);
  for (int i = 0; i < 16; i += 2) uv[static_cast<size_t>(i)] = 10, uv[static_cast<size_t>(i + 1)] = 200;
  VideoPicture nv;
  nv.format = kPixelsNV12;
  nv.width = 8, nv.height = 4;
  nv.planes[0] = y8.data(), nv.planes[1] = uv.data();
  nv.pitches[0] = 8, nv.pitches[1] = 8;
  ASSERT_TRUE(ReducePicture(nv, 2, &storage, &out));
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.height, 1);
  EXPECT_EQ(out.planes[0][0], 40);
  EXPECT_EQ(out.planes[1][0], 10);
  EXPECT_EQ(out.planes[1][1], 200);
  EXPECT_FALSE(ReducePicture(nv, 3, &storage, &out));
}

}  // namespace
}  // namespace kv
