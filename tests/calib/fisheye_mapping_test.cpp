/*
 * These tests cover the builders that turn calibration records into grids of source-pixel
 * coordinates, along with radius-factor rings, parallax azimuth corrections, seam warping, and
 * grid rotation and flipping. They end with extraction from generated camera files and with
 * records that must be refused or must stay inside the frame. Grids are interleaved x, y float
 * pairs stored row by row with 181 columns, where the last column closes the ring onto the first.
 * Rows step outward in polar angle from a lens centre, and columns step in azimuth.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calib/calibration.h"
#include "calib/fisheye_mapping.h"
#include "calib/lens_curves.h"
#include "calib_fixtures.h"
#include "support/test_folder.h"

namespace kv {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Point {
  float x, y;
};
// Pairs are interleaved, so row 20, column 45 of a 181-column grid starts at (20·181 + 45)·2 =
// 7330.
Point At(const std::vector<float>& grid, int columns, int row, int col) {
  const size_t i = (static_cast<size_t>(row) * columns + col) * 2;
  return {grid[i], grid[i + 1]};
}

TEST(SingleFisheyeGrid, CentreUpLeftAndTheClosingColumn) {
  std::vector<float> grid(kSingleGridFloats);
  // The circle is centred at (960, 540) with radius 540 in a 1920x1080 frame. Row 0 is polar angle
  // 0, so every column of it collapses onto the centre.
  BuildSingleFisheyeGrid(1920, 1080, 180, 48, 960, 540, 192.0f, 540.0f, grid.data());
  for (int c = 0; c < kGridColumns; ++c) {
    EXPECT_FLOAT_EQ(At(grid, 181, 0, c).x, 960.0f);
    EXPECT_FLOAT_EQ(At(grid, 181, 0, c).y, 540.0f);
  }
  // Column 0 looks straight up and column 45, a quarter of 180, looks left.
  const Point up = At(grid, 181, 20, 0), left = At(grid, 181, 20, 45);
  EXPECT_NEAR(up.x, 960.0f, 1e-3);
  EXPECT_LT(up.y, 540.0f);
  EXPECT_NEAR(left.y, 540.0f, 1e-3);
  EXPECT_LT(left.x, 960.0f);
  // 95 degrees (row 47.5) falls on the circle's edge: row 47 just inside, row 48 beyond.
  const Point r47 = At(grid, 181, 47, 0);
  // Row 47 is 94 degrees, so its distance above the centre falls between 530 and the 540 radius.
  EXPECT_LT(540.0f - r47.y, 540.0f);
  EXPECT_GT(540.0f - r47.y, 530.0f);
  for (int r = 0; r < kSingleGridRows; ++r) {
    // The closing column repeats column 0 exactly on every row.
    EXPECT_EQ(At(grid, 181, r, 180).x, At(grid, 181, r, 0).x);
    EXPECT_EQ(At(grid, 181, r, 180).y, At(grid, 181, r, 0).y);
  }
  // A circle reaching past the frame gives clamped points, never outside it.
  BuildSingleFisheyeGrid(1920, 1080, 180, 48, 100, 50, 192.0f, 900.0f, grid.data());
  for (size_t i = 0; i < grid.size(); i += 2) {
    ASSERT_GE(grid[i], 0.0f);
    ASSERT_LE(grid[i], 1919.0f);
    ASSERT_GE(grid[i + 1], 0.0f);
    ASSERT_LE(grid[i + 1], 1079.0f);
  }
}

// The same double record the sample generator writes into a type-2 block.
DoubleFisheyeCameraPara DefaultRecord() { return samplegen::DefaultDoubleRecord(); }

TEST(DoubleFisheyeGrids, LensCentresAxesAndTheSharedBand) {
  std::vector<float> front(kDoubleGridFloats), back(kDoubleGridFloats);
  // In the 3840x1920 frame the front lens fills the left half, centred at (960, 960), and the back
  // lens the right half, centred at (2880, 960). The back grid runs its rows in reverse, so its
  // centre is row 51.
  BuildDoubleFisheyeGrids(DefaultRecord(), 3840, 1920, 181, 52, front.data(), back.data(), false);
  // Theta 0 is each lens's centre: front row 0, back row 51 (in the right half).
  EXPECT_FLOAT_EQ(At(front, 181, 0, 7).x, 960.0f);
  EXPECT_FLOAT_EQ(At(front, 181, 0, 7).y, 960.0f);
  EXPECT_FLOAT_EQ(At(back, 181, 51, 7).x, 960.0f + 1920.0f);
  // Column 0: the front lens looks right of its centre, the back lens left.
  EXPECT_GT(At(front, 181, 10, 0).x, 960.0f);
  EXPECT_NEAR(At(front, 181, 10, 0).y, 960.0f, 1e-3);
  EXPECT_LT(At(back, 181, 10, 0).x, 2880.0f);
  // Sphere row 90 (front row 51) and sphere row 78 (back row 0) are both 102 degrees
  // from their lens: the same distance from each centre.
  for (int c : {30, 60, 120, 150}) {  // away from the axes, where the ring is clamped
    const Point f = At(front, 181, 51, c), b = At(back, 181, 0, c);
    // The distance from each lens centre must match where the two bands overlap.
    EXPECT_NEAR(std::hypot(f.x - 960, f.y - 960), std::hypot(b.x - 2880, b.y - 960), 0.01) << c;
  }
  for (size_t i = 0; i < front.size(); i += 2) {
    // Each lens keeps to its own half of the frame: front x never passes 1919 and back x never
    // drops below 1920.
    ASSERT_LE(front[i], 1919.0f);
    ASSERT_GE(back[i], 1920.0f);
  }
  // The quarter-turned code: column 0 of the front lens looks up.
  DoubleFisheyeCameraPara turned = DefaultRecord();
  // Code 2501 turns the azimuth origin by a quarter, so column 0 points up instead of to the side.
  turned.lLensModel = 2501;
  BuildDoubleFisheyeGrids(turned, 3840, 1920, 181, 52, front.data(), back.data(), false);
  EXPECT_NEAR(At(front, 181, 10, 0).x, 960.0f, 1e-3);
  EXPECT_LT(At(front, 181, 10, 0).y, 960.0f);
}

TEST(RadiusFactor, VariantAControlsAndRing) {
  float ring[kFactorRingSamples + 1];
  const float f = 1.0f;
  BuildRadiusFactorRing(f, RadiusFactorVariant::A, ring);
  // Control i sits at sample i·40 + 20, in the middle of its 40-sample span.
  auto control = [&](int i) { return ring[i * 40 + 20]; };
  for (int i : {0, 10, 26, 46, 47}) EXPECT_FLOAT_EQ(control(i), f) << i;
  // Variant A rises 0.0018 per control from 27 to 33, holds at +0.013 from 34 to 38 and falls back
  // symmetrically to f by 46.
  for (int i = 27; i <= 33; ++i) EXPECT_NEAR(control(i), f + 0.0018f * (i - 26), 1e-6) << i;
  for (int i = 34; i <= 38; ++i) EXPECT_NEAR(control(i), f + 0.013f, 1e-6) << i;
  for (int i = 39; i <= 45; ++i) EXPECT_NEAR(control(i), f + 0.0018f * (46 - i), 1e-6) << i;
  // Between controls the ring is linear; the last sample repeats the one before.
  EXPECT_NEAR(ring[27 * 40 + 40], f + 0.0018f * 1.5f, 1e-6);
  EXPECT_EQ(ring[kFactorRingSamples], ring[kFactorRingSamples - 1]);
  float factors[180];
  ColumnRadiusFactors(ring, 180, factors);
  EXPECT_FLOAT_EQ(factors[0], ring[0]);
  // Column 120 of 180 lands on ring sample 1280.
  EXPECT_NEAR(factors[120], ring[1280], 1e-6);

  // Variant B with f = 0.99 lifts the controls by varying small amounts, and no sample may exceed
  // 0.997.
  BuildRadiusFactorRing(0.99f, RadiusFactorVariant::B, ring);
  EXPECT_NEAR(control(0), 0.991f, 1e-6);
  EXPECT_NEAR(control(5), 0.992f, 1e-6);
  EXPECT_NEAR(control(47), 0.988f, 1e-6);
  for (int s = 0; s <= kFactorRingSamples; ++s) ASSERT_LE(ring[s], 0.997f + 1e-6f);
}

TEST(Parallax, CorrectionsAreSmallAndVanishStraightAhead) {
  // The arguments are mode, azimuth in degrees, baseline and distance. Near-far leaves straight
  // ahead untouched, and uniform returns any azimuth unchanged.
  EXPECT_NEAR(ParallaxAzimuth(ParallaxMode::NearFar, 0.0, 12.5, 3000), 0.0, 1e-9);
  EXPECT_NEAR(ParallaxAzimuth(ParallaxMode::Uniform, -37.0, 12.5, 3000), -37.0, 1e-12);
  const double side = ParallaxAzimuth(ParallaxMode::NearFar, 90.0, 12.5, 3000);
  EXPECT_NE(side, 90.0);
  EXPECT_NEAR(side, 90.0, 5.0);
  // Straight ahead, the vertical-offset mode reduces to the angle the baseline subtends at that
  // distance, atan(−12.5/1000) in degrees.
  EXPECT_NEAR(ParallaxAzimuth(ParallaxMode::VerticalOffset, 0.0, 12.5, 1000),
              std::atan(-12.5 / 1000) * 180 / kPi, 1e-9);
  // Worked by hand from the formulas.
  EXPECT_NEAR(side, 87.376325807, 1e-6);
  EXPECT_NEAR(ParallaxAzimuth(ParallaxMode::NearFar, -120.0, 14.0, 1000), -117.988801517, 1e-6);
  EXPECT_NEAR(ParallaxAzimuth(ParallaxMode::NearFar, 45.0, -12.0, 3000), 46.718570635, 1e-6);
  EXPECT_NEAR(ParallaxAzimuth(ParallaxMode::VerticalOffset, 60.0, 12.5, 1000), 59.637987240, 1e-6);
  EXPECT_NEAR(ParallaxAzimuth(ParallaxMode::VerticalOffset, -150.0, 12.5, 3000), -149.793682386, 1e-6);
  // The results match atan2(second, first) in degrees, checked in both left-hand quadrants.
  EXPECT_NEAR(VectorAngleDegrees(-1, -1), -135.0, 1e-9);
  EXPECT_NEAR(VectorAngleDegrees(-1, 1), 135.0, 1e-9);
}

TEST(SeamWarp, MatchingTablesLeaveDirectionsAloneAndAShiftMovesThem) {
  DoubleFisheyeCameraPara r = DefaultRecord();
  samplegen::AddSeamTable(&r, 6);
  // Reversing each source line's endpoints makes it coincide with its destination line, so the
  // warp must act as the identity.
  for (int i = 0; i < 6; ++i) {  // the source lines made equal to the destination lines
    const SeamLine& d = r.mstPf1[i];
    r.mstPf2[i] = {d.x2, d.y2, d.x1, d.y1};
  }
  SeamWarp same(r);
  ASSERT_TRUE(same.Active());
  float t, p;
  for (double phi : {-2.5, -1.0, 0.3, 2.9}) {
    same.Map(1.4, phi, &t, &p);
    EXPECT_NEAR(p, phi, 1e-5) << phi;
    EXPECT_NEAR(t, 1.4, 1e-5) << phi;
  }
  // Re-adding the table restores sources 3 pixels east, which is 3π/960 radians of azimuth.
  samplegen::AddSeamTable(&r, 6);  // sources 3 pixels east of the destinations
  SeamWarp shifted(r);
  shifted.Map(1.4, 0.3, &t, &p);
  EXPECT_NEAR(p - 0.3, 3 * kPi / 960, 2e-3);
  // A point on destination line 2 lands on source line 2. Both lines through their two
  // points, azimuth = x pi / 960 - pi, polar = pi - y pi / 960.
  auto azimuth = [](double x) { return x * kPi / 960 - kPi; };
  auto polar = [](double y) { return kPi - y * kPi / 960; };
  const SeamLine d = r.mstPf1[2], s = r.mstPf2[2];
  // Polar angle π/2, halfway along the 960-pixel height.
  const double theta = polar(480);  // half way up both lines
  // Azimuth changes linearly with polar angle along each line. The slope comes from the line's two
  // endpoints, and evaluating it at theta gives the point on that line.
  const double kd = (azimuth(d.x2) - azimuth(d.x1)) / (polar(d.y2) - polar(d.y1));
  const double onDst = azimuth(d.x1) + kd * (theta - polar(d.y1));
  const double ks = (azimuth(s.x2) - azimuth(s.x1)) / (polar(s.y2) - polar(s.y1));
  const double onSrc = azimuth(s.x1) + ks * (theta - polar(s.y1));
  shifted.Map(theta, onDst, &t, &p);
  EXPECT_NEAR(p, onSrc, 1e-5);
  EXPECT_NEAR(t, theta, 1e-5);
  // With no seam points the warp is inactive.
  r.lPointNum = 0;
  EXPECT_FALSE(SeamWarp(r).Active());
}

TEST(GridHelpers, RotateColumnsAroundTheRingAndFlip) {
  const int columns = 181, rows = 49;
  std::vector<float> in(static_cast<size_t>(columns) * rows * 2), out(in.size());
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      // Each input cell stores its column mod 180 as x and its row as y, so rotated or flipped
      // outputs show where each value came from.
      in[(static_cast<size_t>(r) * columns + c) * 2] = static_cast<float>(c % 180);  // 180 = 0
      in[(static_cast<size_t>(r) * columns + c) * 2 + 1] = static_cast<float>(r);
    }
  struct Case {
    int shift, first;
  };
  for (const Case& c : {Case{0, 0}, Case{5, 5}, Case{181, 0}, Case{186, 5}, Case{-3, 177},
                        Case{-1, 179}, Case{360, 179}}) {
    RotateGridColumns(in.data(), out.data(), columns, rows, c.shift);
    // After a rotation, output column k must hold (first + k) mod 180, so the closing column still
    // repeats the first. The table pins shifts beyond the ring and negative ones.
    for (int k = 0; k < columns; ++k)
      ASSERT_EQ(out[k * 2], static_cast<float>((c.first + k) % 180)) << "shift " << c.shift << " column " << k;
  }
  // Flipping reverses the rows and takes column c from column 180 − c. Row 10, column 3 therefore
  // comes from row 38, column 177.
  FlipGrid(in.data(), columns, rows, out.data());
  EXPECT_EQ(out[1], 48.0f);                              // row 0 from row 48
  EXPECT_EQ(out[0], 0.0f);                               // column 0 from column 180 (= 0)
  EXPECT_EQ(out[(10 * columns + 3) * 2], 177.0f);        // column 3 from column 177
  EXPECT_EQ(out[(10 * columns + 3) * 2 + 1], 38.0f);
}

TEST(ExtractOperations, FillTheGridsOfCameraFiles) {
  test::TestFolder folder;
  const std::string dual = test::WriteBytes(folder.Path() + "d.mp4", test::Mp4WithBlock(test::BlockOf(2)));
  const std::string single = test::WriteBytes(folder.Path() + "s.mp4", test::Mp4WithBlock(test::BlockOf(1)));
  // Prefilling with −1 shows which cells extraction writes.
  std::vector<float> front(kDoubleGridFloats, -1), back(kDoubleGridFloats, -1), expected(kDoubleGridFloats);
  ASSERT_EQ(ExtractDoubleFisheyeMesh(dual.c_str(), 3840, 1920, front.data(), back.data()), 0);
  std::vector<float> expectedBack(kDoubleGridFloats);
  BuildDoubleFisheyeGrids(samplegen::DefaultDoubleRecord(), 3840, 1920, 181, 52, expected.data(),
                          expectedBack.data(), false);
  // Extraction must match building the grids directly from the default record.
  EXPECT_EQ(front, expected);
  EXPECT_EQ(back, expectedBack);
  // Only one grid given: nothing is written.
  std::vector<float> untouched(kDoubleGridFloats, -1);
  // With only one grid pointer, the call still succeeds but writes nothing.
  ASSERT_EQ(ExtractDoubleFisheyeMesh(dual.c_str(), 3840, 1920, untouched.data(), nullptr), 0);
  EXPECT_EQ(untouched[100], -1.0f);

  std::vector<float> grid(kSingleGridFloats, -1);
  // Success is either the changed or the unchanged code, both non-negative. The first vertex is
  // the circle's centre.
  ASSERT_GE(ExtractSingleFisheyeMesh(single.c_str(), 1920, 1080, grid.data()), 0);
  EXPECT_FLOAT_EQ(grid[0], 960.0f);
  EXPECT_FLOAT_EQ(grid[1], 540.0f);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

TEST(BadRecords, AreRefusedOrGiveFiniteGridsInsideTheFrame) {
  test::TestFolder folder;
  // NaN and infinity are passed in as arguments because capture-less lambdas are needed for the
  // function-pointer field.
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    const char* what;
    void (*change)(DoubleFisheyeCameraPara&, float, float);
    bool refused;
  };
  const Case cases[] = {
      {"zero radius", [](DoubleFisheyeCameraPara& r, float, float) { r.fRadius1 = 0; }, true},
      {"negative radius", [](DoubleFisheyeCameraPara& r, float, float) { r.fRadius2 = -5; }, true},
      {"field of view 0", [](DoubleFisheyeCameraPara& r, float, float) { r.fFov = 0; }, true},
      {"field of view 361", [](DoubleFisheyeCameraPara& r, float, float) { r.fFov = 361; }, true},
      {"NaN radius", [](DoubleFisheyeCameraPara& r, float n, float) { r.fRadius1 = n; }, true},
      {"infinite centre", [](DoubleFisheyeCameraPara& r, float, float i) { r.stPoint2.x = i; }, true},
      {"NaN ratio", [](DoubleFisheyeCameraPara& r, float n, float) { r.fRatio = n; }, true},
      {"NaN seam point", [](DoubleFisheyeCameraPara& r, float n, float) {
         samplegen::AddSeamTable(&r, 3);
         r.mstPf2[1].y1 = n;
       }, true},
      {"seam lines of equal polar angles", [](DoubleFisheyeCameraPara& r, float, float) {
         samplegen::AddSeamTable(&r, 4);
         // The comma operator copies y1 into y2 on both tables, giving every seam line a zero
         // polar span and a zero slope denominator. Such records must still be accepted.
         for (int i = 0; i < 4; ++i) r.mstPf1[i].y2 = r.mstPf1[i].y1, r.mstPf2[i].y2 = r.mstPf2[i].y1;
       }, false},
      {"field of view 360 with parallax", [](DoubleFisheyeCameraPara& r, float, float) {
         r.fFov = 360;
         r.lLensModel = 300;
       }, false},
      {"a tiny field of view", [](DoubleFisheyeCameraPara& r, float, float) { r.fFov = 0.001f; }, false},
  };
  for (const Case& c : cases) {
    samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
    c.change(setup.dual, nan, inf);
    const std::string path = test::WriteBytes(folder.Path() + "r.mp4", test::Mp4WithBlock(samplegen::BlockFor(setup)));
    std::vector<float> front(kDoubleGridFloats, -1), back(kDoubleGridFloats, -1);
    // In a 1920x960 frame each lens owns a 960-pixel square, front at x 0..959 and back at x
    // 960..1919.
    const int r = ExtractDoubleFisheyeMesh(path.c_str(), 1920, 960, front.data(), back.data());
    if (c.refused) {
      // Code 1009 is the refusal every bad record must give, with no grid check.
      EXPECT_EQ(r, 1009) << c.what;
      continue;
    }
    ASSERT_EQ(r, 0) << c.what;
    for (size_t i = 0; i < front.size(); i += 2) {
      ASSERT_TRUE(front[i] >= 0 && front[i] <= 959 && front[i + 1] >= 0 && front[i + 1] <= 959) << c.what;
      ASSERT_TRUE(back[i] >= 960 && back[i] <= 1919 && back[i + 1] >= 0 && back[i + 1] <= 959) << c.what;
    }
  }
  // A single-fisheye radius of 10 pixels or less leaves nothing after the 10-pixel cut.
  samplegen::CameraSetup single = samplegen::DefaultSetup(1);
  // A radius of 8 is at or below the 10-pixel reduction, so no usable circle remains.
  single.single.fRadius = 8;
  const std::string path = test::WriteBytes(folder.Path() + "s.mp4", test::Mp4WithBlock(samplegen::BlockFor(single)));
  EXPECT_EQ(ExtractSingleFisheyeMesh(path.c_str(), 1920, 1080, nullptr), 1009);
}

}  // namespace
}  // namespace kv
