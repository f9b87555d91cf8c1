/*
 * These tests cover the numeric pieces of calibration without any files: scaling stored fisheye
 * circles to the decoded frame, the lens-curve tables and their interpolation, and how lens-model
 * codes pick a curve, parallax mode, radius-factor variant and ratio offset. Each test feeds fixed
 * numbers and compares the results with values worked by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "calib/lens_curves.h"
#include "calib/lens_models.h"
#include "calib/record_scaling.h"

namespace kv {
namespace {

// Degrees to radians.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Builds a single-fisheye record with only the centre and radius set and every other field zeroed.
SingleFisheyeCameraPara Single(float x, float y, float r) {
  SingleFisheyeCameraPara p{};
  p.stPfCenter = {x, y};
  p.fRadius = r;
  return p;
}

TEST(RecordScaling, SingleFisheyeVideoForEveryFrameShape) {
  struct Case {
    int w, h;
    int x, y;
    float r;
  };
  // The expected values follow x = 960·h/1080 + (w − 1920·h/1080)/2 and r = (550 − 10)·h/1080. For
  // 1440x1080 that gives 960 − 240 = 720, and for 2880x2160 it gives 1920 − 480 = 1440 and r =
  // 1080.
  const Case cases[] = {
      {1440, 1080, 720, 540, 540.0f},   // 4:3
      {1920, 1080, 960, 540, 540.0f},   // 16:9
      {1080, 1080, 540, 540, 540.0f},   // 1:1
      {1944, 1080, 972, 540, 540.0f},   // 18:10: offset (1944 - 1920) / 2
      {2880, 2160, 1440, 1080, 1080.0f},// 4:3 at double size
      {960, 540, 480, 270, 270.0f},     // 16:9 at half size
  };
  for (const Case& c : cases) {
    ScaledCircle s = ScaleSingleRecordForVideo(Single(960, 540, 550), c.w, c.h);
    EXPECT_EQ(s.x, c.x) << c.w << "x" << c.h;
    EXPECT_EQ(s.y, c.y) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(s.r, c.r) << c.w << "x" << c.h;
  }
  // Centres are truncated before scaling; the radius stays a float.
  ScaledCircle s = ScaleSingleRecordForVideo(Single(960.9f, 540.7f, 550.5f), 1920, 1080);
  EXPECT_EQ(s.x, 960);
  EXPECT_FLOAT_EQ(s.r, 540.5f);
}

TEST(RecordScaling, SingleFisheyePhotoUsesTheFourByThreeRuleWithoutTheReduction) {
  // There is no 10-pixel reduction for photos and the radius 550.9 is truncated to 550, so at
  // 2880x2160 it doubles to 1100.
  ScaledCircle s = ScaleSingleRecordForPhoto(Single(960, 540, 550.9f), 1440, 1080);
  EXPECT_EQ(s.x, 720);
  EXPECT_EQ(s.y, 540);
  EXPECT_FLOAT_EQ(s.r, 550.0f);
  s = ScaleSingleRecordForPhoto(Single(960, 540, 550), 2880, 2160);
  EXPECT_EQ(s.x, 1440);
  EXPECT_FLOAT_EQ(s.r, 1100.0f);
}

TEST(RecordScaling, DoubleFisheyeSideBySideAndVertical) {
  DoubleFisheyeCameraPara p{};
  p.stPoint1 = {480.5f, 480.5f};
  p.fRadius1 = 475.5f;
  p.stPoint2 = {1440.5f, 480.5f};
  p.fRadius2 = 470.3f;
  // The scale is the longer side over 1920, so 2880 and 1440x2880 both give 1.5 and 3840 gives 2.
  EXPECT_DOUBLE_EQ(DoubleRecordScale(2880, 1440), 1.5);
  EXPECT_DOUBLE_EQ(DoubleRecordScale(1440, 2880), 1.5);
  EXPECT_DOUBLE_EQ(DoubleRecordScale(3840, 1920), 2.0);
  ScaledDoubleCircles mesh = ScaleDoubleRecordForMesh(p, 2880, 1440);
  // 480.5·1.5 = 720.75 and 1440.5·1.5 = 2160.75 come out as whole pixels 720 and 2160. The mesh
  // radius keeps 475.5·1.5 = 713.25.
  EXPECT_EQ(mesh.first.x, 720);
  EXPECT_EQ(mesh.second.x, 2160);
  EXPECT_FLOAT_EQ(mesh.first.r, 713.25f);
  ScaledDoubleCircles stitch = ScaleDoubleRecordForStitcher(p, 2880, 1440);
  // The stitcher drops the fraction of the scaled radius: 713.25 becomes 713 and 470.3·1.5 =
  // 705.45 becomes 705.
  EXPECT_FLOAT_EQ(stitch.first.r, 713.0f);
  EXPECT_FLOAT_EQ(stitch.second.r, 705.0f);
}

TEST(LensCurves, TellingRowsAndTableShapes) {
  struct Case {
    LensCurveId id;
    int n;
    double lastTheta, lastRadius;
  };
  const Case shapes[] = {
      {LensCurveId::C1, 51, 110, 1.438461}, {LensCurveId::C2, 220, 110, 1.434141},
      {LensCurveId::C3, 51, 101.4, 1.487182}, {LensCurveId::C4, 51, 110, 1.380888},
      {LensCurveId::C5, 210, 105, 1.506801}, {LensCurveId::C6, 51, 110, 1.512018},
      {LensCurveId::C7, 51, 100, 1.013179}, {LensCurveId::C8, 51, 110, 1.507043},
  };
  // Every curve starts at angle 0 and both its angles and radii strictly increase, so each radius
  // is a growing function of the angle.
  for (const Case& c : shapes) {
    const LensCurve& curve = GetLensCurve(c.id);
    ASSERT_EQ(curve.n, c.n);
    EXPECT_NEAR(curve.theta[c.n - 1], c.lastTheta * kDeg, 1e-8);
    EXPECT_NEAR(curve.radius[c.n - 1], c.lastRadius, 1e-6);
    EXPECT_EQ(curve.theta[0], 0.0);
    for (int i = 1; i < c.n; ++i) {
      ASSERT_GT(curve.theta[i], curve.theta[i - 1]);
      ASSERT_GT(curve.radius[i], curve.radius[i - 1]) << "radius must grow with the angle";
    }
  }
  struct Row {
    LensCurveId id;
    double degrees, radius;
  };
  const Row rows[] = {{LensCurveId::C1, 22, 0.385026}, {LensCurveId::C3, 20.28, 0.331223},
                      {LensCurveId::C6, 22, 0.391848}, {LensCurveId::C7, 20, 0.256582}};
  // Spot values inside each table, given in degrees and converted before the lookup.
  for (const Row& r : rows) EXPECT_NEAR(EvaluateLensCurve(GetLensCurve(r.id), r.degrees * kDeg), r.radius, 1e-6);
  EXPECT_NEAR(GetLensCurve(LensCurveId::C7).theta[45], 89.8 * kDeg, 1e-9);
}

TEST(LensCurves, LagrangeInterpolationBetweenAndBeyondTheEntries) {
  const LensCurve& c3 = GetLensCurve(LensCurveId::C3);
  // A negative angle gives exactly 0 rather than an extrapolated value.
  EXPECT_EQ(EvaluateLensCurve(c3, -0.1), 0.0);
  EXPECT_NEAR(EvaluateLensCurve(c3, 0.0), 0.0, 1e-12);
  // Midway between two entries the value lies between them, and a scale multiplies.
  const double mid = 0.5 * (c3.theta[20] + c3.theta[21]);
  const double v = EvaluateLensCurve(c3, mid);
  EXPECT_GT(v, c3.radius[20]);
  EXPECT_LT(v, c3.radius[21]);
  // The optional third argument scales the result linearly.
  EXPECT_NEAR(EvaluateLensCurve(c3, mid, 10.0), 10.0 * v, 1e-9);
  // Past the table the last five entries extrapolate smoothly.
  EXPECT_GT(EvaluateLensCurve(c3, 103 * kDeg), c3.radius[50]);
  // Single precision, the single-fisheye curve: 95 degrees is its last entry.
  EXPECT_NEAR(EvaluateLensCurve(SingleFisheyeTheta(), SingleFisheyeRadius(), kSingleFisheyeCurveSize,
                                static_cast<float>(95 * kDeg), 1.0f),
              1.4576191f, 1e-5f);
}

TEST(LensModels, CodesSelectCurveParallaxAndFactor) {
  struct Case {
    int code;
    bool flag;
    LensCurveId curve;
    ParallaxMode parallax;
    RadiusFactorVariant variant;
    float offset;
  };
  using C = LensCurveId;
  using P = ParallaxMode;
  // Short names for the two radius-factor variants used in the table.
  const auto A = RadiusFactorVariant::A, B = RadiusFactorVariant::B;
  // The flag is what separates codes like 300, 400 and 401, changing the ratio offset or the
  // variant. An unknown code such as 12345 gets curve C6, uniform parallax and no offset.
  const Case cases[] = {
      {2, false, C::C1, P::Uniform, A, 0},          {3, false, C::C2, P::Uniform, A, -0.003f},
      {300, true, C::C3, P::NearFar, A, 0.003f},    {300, false, C::C3, P::NearFar, A, 0},
      {400, true, C::C3, P::NearFar, A, 0},         {400, false, C::C3, P::NearFar, A, -0.003f},
      {401, true, C::C3, P::NearFar, B, 0},         {401, false, C::C3, P::NearFar, A, -0.003f},
      {702, true, C::C5, P::Uniform, A, 0},         {1000, true, C::C3, P::VerticalOffset, A, -0.004f},
      {1002, true, C::C6, P::VerticalOffset, A, 0}, {1301, true, C::C3, P::NearFar, B, 0},
      {1901, true, C::C7, P::Uniform, A, 0},        {2200, true, C::C8, P::Uniform, A, 0},
      {2202, true, C::C6, P::NearFar, A, 0},        {2201, true, C::C6, P::Uniform, A, 0},
      {2501, true, C::C3, P::Uniform, A, 0},        {12345, false, C::C6, P::Uniform, A, 0},
  };
  for (const Case& c : cases) {
    LensModel m = LensModelFor(c.code, c.flag);
    EXPECT_EQ(m.curve, c.curve) << c.code;
    EXPECT_EQ(m.parallax, c.parallax) << c.code;
    EXPECT_EQ(m.variant, c.variant) << c.code;
    EXPECT_FLOAT_EQ(m.ratioOffset, c.offset) << c.code;
  }
  // 703 with the flag: variant B for the stitcher, A for the display mesh.
  EXPECT_EQ(LensModelFor(703, true, LensConsumer::Stitcher).variant, B);
  EXPECT_EQ(LensModelFor(703, true, LensConsumer::DisplayMesh).variant, A);
  EXPECT_FLOAT_EQ(LensModelFor(703, false).ratioOffset, -0.003f);
  // Parallax baselines depend on the code, and 703 has a negative one.
  EXPECT_EQ(ParallaxBaseline(401), 14.0);
  EXPECT_EQ(ParallaxBaseline(703), -12.0);
  EXPECT_EQ(ParallaxBaseline(4), 12.5);
  // The flag turns on at 300 and is off at 299.
  EXPECT_TRUE(LensModelFlag(300));
  EXPECT_FALSE(LensModelFlag(299));
  EXPECT_TRUE(TurnsAzimuthOrigin(2501));
}

}  // namespace
}  // namespace kv
