/*
 * Checks the 4x4 matrix helpers against worked numbers: rotations, perspective, look-at, frustum
 * diagnostics, aliased multiplication and translation. Indices are column-major, so [12] to [14]
 * form the last column.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/models/matrix_math.h"
#include "support/log_capture.h"

namespace kv {
namespace {

TEST(MatrixMath, RotationFastPathsAndANonUnitAxis) {
  Mat4 m;
  // At 90 degrees about y, cos 0 leaves [0] near zero, and sin puts 1 at [8] and -1 at [2].
  SetRotateM(m, 90, 0, 1, 0);
  EXPECT_NEAR(m[0], 0, 1e-7);
  EXPECT_FLOAT_EQ(m[8], 1);
  EXPECT_FLOAT_EQ(m[2], -1);
  EXPECT_FLOAT_EQ(m[5], 1);
  EXPECT_FLOAT_EQ(m[15], 1);
  Mat4 general;
  SetRotateM(general, 90, 0, 2, 0);  // not the fast path, same matrix once normalised
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(general[i], m[i], 1e-6) << i;
  struct Case {
    float x, y, z;
  };
  for (const Case& c : {Case{1, 0, 0}, Case{0, 0, 1}, Case{1, 1, 1}}) {
    SetRotateM(m, 33, c.x, c.y, c.z);
    // A rotation keeps lengths: its columns are unit vectors.
    for (int col = 0; col < 3; ++col)
      EXPECT_NEAR(m[col * 4] * m[col * 4] + m[col * 4 + 1] * m[col * 4 + 1] + m[col * 4 + 2] * m[col * 4 + 2], 1.0, 1e-6);
  }
}

TEST(MatrixMath, PerspectiveAndLookAtExamples) {
  Mat4 p;
  SetIdentityM(p);
  PerspectiveM(p, 90, 1, 0.1f, 100);
  EXPECT_NEAR(p[0], 1, 1e-6);
  EXPECT_NEAR(p[5], 1, 1e-6);
  // With near 0.1 and far 100, [10] = -(far+near)/(far-near) and [14] = -2·far·near/(far-near);
  // fov 90 gives cot 45° = 1 at [0] and [5].
  EXPECT_NEAR(p[10], -100.1 / 99.9, 1e-6);
  EXPECT_NEAR(p[14], -20 / 99.9, 1e-6);
  EXPECT_FLOAT_EQ(p[11], -1);

  Mat4 v;
  SetIdentityM(v);
  SetLookAtM(v, 0, 0, -1.3f, 0, 0, 0, 0, 1, 0);
  EXPECT_FLOAT_EQ(v[0], -1);   // s = (-1, 0, 0)
  EXPECT_FLOAT_EQ(v[5], 1);    // u = (0, 1, 0)
  EXPECT_FLOAT_EQ(v[10], -1);  // -f = (0, 0, -1)
  // The eye is at z -1.3 and the third row is -f = (0,0,-1), so [14] = -(-f·eye) = -1.3.
  EXPECT_FLOAT_EQ(v[14], -1.3f);
}

TEST(MatrixMath, FrustumDiagnosticsStillWriteTheMatrix) {
  Mat4 m;
  // A nonzero fill means zeros read back later can only come from FrustumM writing them.
  std::memset(m, 0x7F, sizeof m);
  {
    test::LogCapture log;
    FrustumM(m, -1, 1, -1, 1, 0, 100);
    EXPECT_EQ(log.Lines(), "FrustumM:near <= 0.0f\n");
  }
  EXPECT_FLOAT_EQ(m[0], 0);
  EXPECT_FLOAT_EQ(m[11], -1);
  test::LogCapture log;
  FrustumM(m, 1, 1, 2, 2, 5, 5);
  // Each degenerate pair logs its own line, in this order.
  EXPECT_EQ(log.Lines(), "FrustumM:left == right\nFrustumM:top == bottom\nFrustumM:near == far\n");
}

TEST(MatrixMath, MultiplyMayAliasAndTranslateMovesTheLastColumn) {
  Mat4 a, b, expected;
  for (int i = 0; i < 16; ++i) a[i] = static_cast<float>(i + 1), b[i] = static_cast<float>(16 - i);
  MultiplyMM(expected, a, b);
  // If MultiplyMM wrote into a while still reading it, later elements would differ from expected.
  MultiplyMM(a, a, b);  // result aliases lhs
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], expected[i]);
  // Row 0 of a is 1,5,9,13 and column 0 of b is 16,15,14,13.
  EXPECT_FLOAT_EQ(expected[0], 1 * 16 + 5 * 15 + 9 * 14 + 13 * 13);
  Mat4 t;
  SetIdentityM(t);
  TranslateM(t, 1, 2, 3);
  EXPECT_FLOAT_EQ(t[12], 1);
  EXPECT_FLOAT_EQ(t[13], 2);
  EXPECT_FLOAT_EQ(t[14], 3);
  EXPECT_FLOAT_EQ(t[0], 1);
}

}  // namespace
}  // namespace kv
