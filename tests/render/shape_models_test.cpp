/*
 * Tests the shape models' view stepping and mesh building. Update keeps yaw, pitch and velocities
 * in range; ResetView, resetPending and SetFov restore or clamp each shape's view. GenerateMesh
 * gives each layout its index count and its UV grids. A real double-fisheye record must also yield
 * a sparse index set that still forms one closed surface and stays within kBallMeshTolerancePx of
 * the full mesh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <vector>

#include "calib/calibration.h"
#include "calib/fisheye_mapping.h"
#include "render/models/ball_mesh_detail.h"
#include "render/models/shape_models.h"

namespace kv {
namespace {

TEST(ShapeModels, InertiaAndNormalisation) {
  CBallModel ball(CBallModel::kTile);
  struct YawCase {
    float yaw, expected;
  };
  // Yaw above 360, below 0 and already in range; the in-range value passes through Update
  // unchanged.
  for (const YawCase& c : {YawCase{361, 0}, YawCase{-0.5f, 360}, YawCase{200.5f, 200.5f}}) {
    ball.View().yaw = c.yaw;
    ball.Update(false);
    EXPECT_FLOAT_EQ(ball.View().yaw, c.expected) << c.yaw;
  }
  struct PitchCase {
    float pitch, expected;
    bool flipped;
  };
  // Unflipped, 95.7 is held at 90; flipped, 300 and 45 end at 270 and 90, so the flipped view
  // keeps its own pitch range.
  for (const PitchCase& c : {PitchCase{95.7f, 90, false}, PitchCase{-45.9f, -45, false},
                             PitchCase{300, 270, true}, PitchCase{45, 90, true}}) {
    ball.View().flipped = c.flipped;
    ball.View().pitch = c.pitch;
    // View().flipped is set before Update, and the same flag is passed to Update.
    ball.Update(c.flipped);
    EXPECT_FLOAT_EQ(ball.View().pitch, c.expected) << c.pitch;
  }
  // Velocities: below 0.1 they stop, otherwise they fade by 2 % and move the view.
  CHalfBallModel half;
  half.View().yaw = 10;
  half.View().yawVelocity = 0.099f;
  half.Update(false);
  // 0.099 is below the 0.1 threshold, so the velocity is zeroed, not faded.
  EXPECT_EQ(half.View().yawVelocity, 0);
  half.View().yawVelocity = 0.1f;
  half.Update(false);
  // At exactly 0.1 it fades: 0.1 × 0.98 = 0.098.
  EXPECT_FLOAT_EQ(half.View().yawVelocity, 0.098f);
  half.View().yaw = -370.7f;
  half.Update(false);
  // The half ball brings -370.7 to -10, a different rule from CBallModel's wrap into 0..360 above.
  EXPECT_FLOAT_EQ(half.View().yaw, -10);
}

TEST(ShapeModels, ResetsAndFieldOfViewLimits) {
  CIndomeModel dome;
  dome.View().pitch = 40;
  dome.View().yawVelocity = 3;
  // ResetView zeroes pitch and velocity at once, without clamping.
  dome.ResetView();
  EXPECT_EQ(dome.View().pitch, 0);
  EXPECT_EQ(dome.View().yawVelocity, 0);
  dome.Update(false);
  EXPECT_EQ(dome.View().pitch, 5) << "the dome's pitch limits apply at the next update";

  CBallModel planet(CBallModel::kPlanet);
  planet.View().resetPending = true;
  planet.Update(false);
  // Update consumes resetPending; the planet's home view is yaw 90, pitch -90.
  EXPECT_EQ(planet.View().yaw, 90);
  EXPECT_EQ(planet.View().pitch, -90);
  EXPECT_FALSE(planet.View().resetPending);

  planet.View().minFov = 70;
  planet.View().maxFov = 136;
  planet.View().resetPending = true;
  // SetFov clamps to [minFov, maxFov] and also clears a pending reset.
  planet.SetFov(200);
  EXPECT_EQ(planet.View().fov, 136);
  EXPECT_FALSE(planet.View().resetPending);
  planet.SetFov(10);
  EXPECT_EQ(planet.View().fov, 70);

  CLayerModel layer;
  layer.View().defaultFov = 85;
  layer.View().fov = 88;
  layer.View().resetPending = true;
  // Two frames step 88 → 87 → 86; the third reaches 85, and only then is resetPending cleared.
  for (int frame = 0; frame < 2; ++frame) layer.Update(false);
  EXPECT_EQ(layer.View().fov, 86) << "the layer returns one degree per frame";
  layer.Update(false);
  EXPECT_EQ(layer.View().fov, 85);
  EXPECT_FALSE(layer.View().resetPending);
}

TEST(ShapeModels, MeshesAndIndexCountsPerLayout) {
  std::vector<float> a(kTextureGridFloats), b(kTextureGridFloats);
  // Distinct ramps (a in 0..999, b in 1000..1999) show which grid each UV came from.
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>(i % 1000), b[i] = static_cast<float>(1000 + i % 1000);

  CBallModel equirect;
  // A null grid selects the equirect layout: 180 × 91 quads × 6 = 98280 indices, over a 181 × 92
  // UV grid running from (0,0) to (1,1).
  equirect.GenerateMesh(nullptr, 0, 3840, 1920, nullptr);
  EXPECT_EQ(equirect.IndexCount(), 98280);
  EXPECT_FLOAT_EQ(equirect.Uv()[0], 0);
  EXPECT_FLOAT_EQ(equirect.Uv()[1], 0);
  EXPECT_FLOAT_EQ(equirect.Uv()[181 * 92 * 2 - 2], 1);
  EXPECT_FLOAT_EQ(equirect.Uv()[181 * 92 * 2 - 1], 1);

  CBallModel dual;
  dual.GenerateMesh(a.data(), kTextureGridFloats, 1000, 500, b.data());
  // 180 × 90 quads × 6 = 97200; grid values are divided by width for u and by height for v.
  EXPECT_EQ(dual.IndexCount(), 97200);
  // Ring 39 carries both lenses: the first lens's ring 39 and the second lens's ring 0.
  EXPECT_FLOAT_EQ(dual.Uv()[39 * 181 * 2], a[39 * 181 * 2] / 1000);
  EXPECT_FLOAT_EQ(dual.UvB()[39 * 181 * 2], b[0] / 1000);
  // The second lens's rings are offset by 39: output ring 90 reads its ring 51.
  EXPECT_FLOAT_EQ(dual.UvB()[90 * 181 * 2 + 1], b[51 * 181 * 2 + 1] / 500);
  EXPECT_FLOAT_EQ(dual.Positions()[0], 1) << "ring 0 sits on the first lens's axis, +x";

  CHalfBallModel half;
  half.GenerateMesh(a.data(), kTextureGridFloats, 1000, 500, nullptr);
  // 180 × 48 quads × 6 = 51840.
  EXPECT_EQ(half.IndexCount(), 51840);
  EXPECT_FLOAT_EQ(half.Positions()[1], 1) << "the half sphere's axis is +y";

  CLayerModel layer;
  layer.GenerateMesh(a.data(), kTextureGridFloats, 1000, 500, nullptr);
  // 90 × 79 quads × 6 = 42660, over rows 91 points wide.
  EXPECT_EQ(layer.IndexCount(), 42660);
  EXPECT_EQ(layer.View().fov, 80);
  // Row 0 shows ring 9 from point 0, row 40 ring 9 from point 90.
  EXPECT_FLOAT_EQ(layer.Uv()[0], a[9 * 181 * 2] / 1000);
  EXPECT_FLOAT_EQ(layer.Uv()[40 * 91 * 2], a[(9 * 181 + 90) * 2] / 1000);
  CLayerModel none;
  none.GenerateMesh(nullptr, 0, 1000, 500, nullptr);
  // Without a grid, the layer builds no mesh.
  EXPECT_EQ(none.IndexCount(), 0);
}

TEST(ShapeModels, LayerShiftsItsRingsByTheYawStep) {
  std::vector<float> grid(kTextureGridFloats);
  for (int r = 0; r < 52; ++r)
    for (int p = 0; p < 181; ++p) grid[(r * 181 + p) * 2] = static_cast<float>(p % 180);
  struct Case {
    float step;
    float firstPoint;
  };
  // Each yaw is consumed as a ring shift; -1 wraps to start at point 179.
  for (const Case& c : {Case{181, 0}, Case{-1, 179}, Case{5, 5}}) {
    CLayerModel layer;
    layer.GenerateMesh(grid.data(), kTextureGridFloats, 1, 1, nullptr);
    layer.View().yaw = c.step;
    layer.Update(false);
    EXPECT_EQ(layer.View().yaw, 0);
    // The shifted grid is marked for re-upload.
    EXPECT_TRUE(layer.UvDirty());
    EXPECT_EQ(layer.Grid()[9 * 181 * 2], c.firstPoint) << c.step;
  }
}

}  // namespace
// The double-fisheye sphere of a real lens record has a second, sparse mesh that
// leaves out the points its lenses do not need, and what is left is still one closed
// surface: every edge joins exactly
// two triangles running it in opposite directions (no crack, no corner on another
// triangle's edge, one winding), and every point left out lies within the tolerance
// of where its triangle puts it.
TEST(ShapeModels, DoubleFisheyeSphereKeepsOnlyTheDetailTheLensesNeed) {
  DoubleFisheyeCameraPara record{};
  record.fFov = 200.0f;
  record.lLensModel = 4;
  record.stPoint1 = record.stPoint2 = {480.0f, 480.0f};
  record.fRadius1 = record.fRadius2 = 475.0f;
  record.fRatio = 1.0f;
  constexpr int kStride = 181;
  for (int width : {1920, 3840}) {
    const int height = width / 2;
    std::vector<float> front(kTextureGridFloats), back(kTextureGridFloats);
    // Fills 52 rings of 181 points for each lens, from the same record.
    BuildDoubleFisheyeGrids(record, width, height, kStride, 52, front.data(), back.data(), false);
    CBallModel ball;
    ball.GenerateMesh(front.data(), kTextureGridFloats, width, height, back.data());
    EXPECT_EQ(ball.IndexCount(), 97200) << "the full mesh stays, for views that show the outline";
    const int sparseCount = static_cast<int>(ball.SparseIndices().size());
    ASSERT_EQ(sparseCount % 3, 0);
    // The sparse set must drop at least a quarter of the full mesh's indices.
    EXPECT_LT(sparseCount, 97200 * 3 / 4) << width;
    std::printf("%dx%d: %d triangles of the full 32400\n", width, height, sparseCount / 3);

    // Corners by position on the sphere: a ring's repeated last point is its first,
    // and each pole is one point.
    auto where = [](int v) {
      // Maps each index to its point on the sphere, so that duplicated corners compare equal.
      const int ring = v / kStride, column = v % kStride;
      if (ring == 0) return 0;
      if (ring == 90) return 90 * kStride;
      return ring * kStride + column % 180;
    };
    std::map<std::pair<int, int>, int> edges;
    std::vector<bool> used(91 * kStride, false);
    for (int t = 0; t < sparseCount; t += 3) {
      int c[3];
      for (int k = 0; k < 3; ++k) {
        used[ball.SparseIndices()[static_cast<size_t>(t + k)]] = true;
        c[k] = where(ball.SparseIndices()[static_cast<size_t>(t + k)]);
      }
      // A triangle with two corners at one pole has no proper edge there, so it is left out of the
      // count.
      if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;  // at a pole
      // Directed edges are counted; a closed surface with one winding has each edge once and its
      // reverse once.
      for (int k = 0; k < 3; ++k) ++edges[{c[k], c[(k + 1) % 3]}];
    }
    int open = 0;
    for (const auto& [edge, count] : edges) {
      const auto other = edges.find({edge.second, edge.first});
      // An edge fails if it is repeated, has no reverse, or has a repeated reverse.
      if (count != 1 || other == edges.end() || other->second != 1) ++open;
    }
    EXPECT_EQ(open, 0) << width;

    // Each point left out, against the triangle over it (in ring and column steps).
    double worst = 0;
    int checked = 0;
    // Rings up to 45 take their UV from the first lens, later rings from the second.
    auto uvOf = [&](int v) { return (v / kStride <= 45 ? ball.Uv() : ball.UvB()) + static_cast<size_t>(v) * 2; };
    for (int t = 0; t < sparseCount; t += 3) {
      double r[3], col[3];
      const float* uv[3];
      for (int k = 0; k < 3; ++k) {
        const int v = ball.SparseIndices()[static_cast<size_t>(t + k)];
        r[k] = v / kStride;
        col[k] = v % kStride;
        uv[k] = uvOf(v);
      }
      // A pole is one point: over the middle of the edge across from it.
      for (int k = 0; k < 3; ++k)
        if (r[k] == 0 || r[k] == 90) col[k] = (col[(k + 1) % 3] + col[(k + 2) % 3]) / 2;
      // Twice the signed area in (ring, column) steps; zero means the triangle is degenerate.
      const double det = (r[1] - r[0]) * (col[2] - col[0]) - (r[2] - r[0]) * (col[1] - col[0]);
      if (det == 0) continue;
      for (int ring = static_cast<int>(*std::min_element(r, r + 3)); ring <= *std::max_element(r, r + 3); ++ring) {
        for (int c = static_cast<int>(*std::min_element(col, col + 3)); c <= *std::max_element(col, col + 3); ++c) {
          const int v = ring * kStride + c;
          // Skips points that belong to the sparse mesh, and points on the other lens's side of
          // ring 45 from the triangle.
          if (used[static_cast<size_t>(v)] || (ring <= 45) != (r[0] <= 45)) continue;
          const double b1 = ((ring - r[0]) * (col[2] - col[0]) - (r[2] - r[0]) * (c - col[0])) / det;
          const double b2 = ((r[1] - r[0]) * (c - col[0]) - (ring - r[0]) * (col[1] - col[0])) / det;
          const double b0 = 1 - b1 - b2;
          // A negative barycentric weight means the point lies outside this triangle.
          if (b0 < -1e-9 || b1 < -1e-9 || b2 < -1e-9) continue;
          const float* want = uvOf(v);
          // UV error scaled to picture pixels, u by width and v by height.
          const double du = (b0 * uv[0][0] + b1 * uv[1][0] + b2 * uv[2][0] - want[0]) * width;
          const double dv = (b0 * uv[0][1] + b1 * uv[1][1] + b2 * uv[2][1] - want[1]) * height;
          worst = std::max(worst, std::hypot(du, dv));
          ++checked;
        }
      }
    }
    // Requires enough points left out that the measured worst error means something.
    EXPECT_GT(checked, 1000) << width;
    EXPECT_LE(worst, kBallMeshTolerancePx) << width;
    std::printf("  points left out, checked %d: at most %.3f px off\n", checked, worst);
  }
}

}  // namespace kv

