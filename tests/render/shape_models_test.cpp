#include <gtest/gtest.h>

#include <vector>

#include "calib/calibration.h"
#include "render/shape_models.h"

namespace kv {
namespace {

TEST(ShapeModels, InertiaAndNormalisation) {
  CBallModel ball(100);
  struct YawCase {
    float yaw, expected;
  };
  for (const YawCase& c : {YawCase{361, 0}, YawCase{-0.5f, 360}, YawCase{200.5f, 200.5f}}) {
    ball.yaw = c.yaw;
    ball.Update(false);
    EXPECT_FLOAT_EQ(ball.yaw, c.expected) << c.yaw;
  }
  ball.pitchLimited = true;
  struct PitchCase {
    float pitch, expected;
    bool flipped;
  };
  for (const PitchCase& c : {PitchCase{95.7f, 90, false}, PitchCase{-45.9f, -45, false},
                             PitchCase{300, 270, true}, PitchCase{45, 90, true}}) {
    ball.flipped = c.flipped;
    ball.pitch = c.pitch;
    ball.Update(c.flipped);
    EXPECT_FLOAT_EQ(ball.pitch, c.expected) << c.pitch;
  }
  // Velocities: below 0.1 they stop, otherwise they fade by 2 % and move the view.
  CHalfBallModel half(100);
  half.yaw = 10;
  half.yawVelocity = 0.099f;
  half.Update(false);
  EXPECT_EQ(half.yawVelocity, 0);
  half.yawVelocity = 0.1f;
  half.Update(false);
  EXPECT_FLOAT_EQ(half.yawVelocity, 0.098f);
  half.yaw = -370.7f;
  half.Update(false);
  EXPECT_FLOAT_EQ(half.yaw, -10);
}

TEST(ShapeModels, ResetsAndFieldOfViewLimits) {
  CIndomeModel dome(100);
  dome.pitch = 40;
  dome.yawVelocity = 3;
  dome.ResetView();
  EXPECT_EQ(dome.pitch, 0);
  EXPECT_EQ(dome.yawVelocity, 0);
  dome.Update(false);
  EXPECT_EQ(dome.pitch, 5) << "the dome's pitch limits apply at the next update";

  CBallModel planet(100);
  planet.homePitchDown = true;
  planet.resetPending = true;
  planet.Update(false);
  EXPECT_EQ(planet.yaw, 90);
  EXPECT_EQ(planet.pitch, -90);
  EXPECT_FALSE(planet.resetPending);

  planet.minFov = 70;
  planet.maxFov = 136;
  planet.resetPending = true;
  planet.SetFov(200);
  EXPECT_EQ(planet.fov, 136);
  EXPECT_FALSE(planet.resetPending);
  planet.SetFov(10);
  EXPECT_EQ(planet.fov, 70);

  CLayerModel layer(100);
  layer.defaultFov = 85;
  layer.fov = 88;
  layer.resetPending = true;
  for (int frame = 0; frame < 2; ++frame) layer.Update(false);
  EXPECT_EQ(layer.fov, 86) << "the layer returns one degree per frame";
  layer.Update(false);
  EXPECT_EQ(layer.fov, 85);
  EXPECT_FALSE(layer.resetPending);
}

TEST(ShapeModels, MeshesAndIndexCountsPerLayout) {
  std::vector<float> a(kTextureGridFloats), b(kTextureGridFloats);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>(i % 1000), b[i] = static_cast<float>(1000 + i % 1000);

  CBallModel equirect(100);
  equirect.GenerateMesh(nullptr, 0, 3840, 1920, nullptr);
  EXPECT_EQ(equirect.indexCount, 98280);
  EXPECT_FLOAT_EQ(equirect.uv[0], 0);
  EXPECT_FLOAT_EQ(equirect.uv[1], 0);
  EXPECT_FLOAT_EQ(equirect.uv[181 * 92 * 2 - 2], 1);
  EXPECT_FLOAT_EQ(equirect.uv[181 * 92 * 2 - 1], 1);

  CBallModel dual(100);
  dual.GenerateMesh(a.data(), kTextureGridFloats, 1000, 500, b.data());
  EXPECT_EQ(dual.indexCount, 97200);
  // Ring 39 carries both lenses: the first lens's ring 39 and the second lens's ring 0.
  EXPECT_FLOAT_EQ(dual.uv[39 * 181 * 2], a[39 * 181 * 2] / 1000);
  EXPECT_FLOAT_EQ(dual.uvB[39 * 181 * 2], b[0] / 1000);
  EXPECT_FLOAT_EQ(dual.uvB[90 * 181 * 2 + 1], b[51 * 181 * 2 + 1] / 500);
  EXPECT_FLOAT_EQ(dual.positions[0], 1) << "ring 0 sits on the first lens's axis, +x";

  CHalfBallModel half(100);
  half.GenerateMesh(a.data(), kTextureGridFloats, 1000, 500, nullptr);
  EXPECT_EQ(half.indexCount, 51840);
  EXPECT_FLOAT_EQ(half.positions[1], 1) << "the half sphere's axis is +y";

  CLayerModel layer(100);
  layer.GenerateMesh(a.data(), kTextureGridFloats, 1000, 500, nullptr);
  EXPECT_EQ(layer.indexCount, 42660);
  EXPECT_EQ(layer.fov, 80);
  // Row 0 shows ring 9 from point 0, row 40 ring 9 from point 90.
  EXPECT_FLOAT_EQ(layer.uv[0], a[9 * 181 * 2] / 1000);
  EXPECT_FLOAT_EQ(layer.uv[40 * 91 * 2], a[(9 * 181 + 90) * 2] / 1000);
  CLayerModel none(100);
  none.GenerateMesh(nullptr, 0, 1000, 500, nullptr);
  EXPECT_EQ(none.indexCount, 0);
}

TEST(ShapeModels, LayerShiftsItsRingsByTheYawStep) {
  std::vector<float> grid(kTextureGridFloats);
  for (int r = 0; r < 52; ++r)
    for (int p = 0; p < 181; ++p) grid[(r * 181 + p) * 2] = static_cast<float>(p % 180);
  struct Case {
    float step;
    float firstPoint;
  };
  for (const Case& c : {Case{181, 0}, Case{-1, 179}, Case{5, 5}}) {
    CLayerModel layer(100);
    layer.GenerateMesh(grid.data(), kTextureGridFloats, 1, 1, nullptr);
    layer.yaw = c.step;
    layer.Update(false);
    EXPECT_EQ(layer.yaw, 0);
    EXPECT_TRUE(layer.uvDirty);
    EXPECT_EQ(layer.grid[9 * 181 * 2], c.firstPoint) << c.step;
  }
}

}  // namespace
}  // namespace kv
