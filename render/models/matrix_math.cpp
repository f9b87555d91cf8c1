/*
 * Builds and combines the 4 x 4 column-major matrices the renderer draws with: identity, a
 * perspective frustum, a look-at view, a translation and a rotation. SetIdentityM, FrustumM and
 * SetRotateM overwrite all sixteen elements of m. TranslateM, PerspectiveM and SetLookAtM multiply
 * onto what m already holds, so m must already hold a matrix. PerspectiveM and SetLookAtM build
 * their part in a local Mat4 and pass it to MultiplyMM, which writes through a temporary.
 */
#include "render/models/matrix_math.h"

#include "platform/log/log.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kv {
namespace {

constexpr double kDegToRad = 0.01745329238474369;  // pi / 180 rounded to float, as stored
constexpr double kHalfDegToRad = 0.008726646259971648;  // pi / 360

// The squares are summed in float, and only the root is taken in double and rounded back to float.
float Length(float x, float y, float z) {
  return static_cast<float>(std::sqrt(static_cast<double>(x * x + y * y + z * z)));
}

}  // namespace

void SetIdentityM(float* m) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void FrustumM(float* m, float left, float right, float bottom, float top, float near, float far) {
  if (left == right) KV_LOG_WARNING("render", "FrustumM:left == right");
  if (top == bottom) KV_LOG_WARNING("render", "FrustumM:top == bottom");
  if (near == far) KV_LOG_WARNING("render", "FrustumM:near == far");
  if (near <= 0.0f) KV_LOG_WARNING("render", "FrustumM:near <= 0.0f");
  if (far <= 0.0f) KV_LOG_WARNING("render", "FrustumM:far <= 0.0f");
  const float rWidth = 1.0f / (right - left);
  const float rHeight = 1.0f / (top - bottom);
  // rDepth is negative for the usual near < far. With near 0.5 and far 10, m[10] = -10.5 / 9.5 and
  // m[14] = -10 / 9.5, so an eye depth of -0.5 gives clip z -0.5 over w 0.5, which is -1 after the
  // divide.
  const float rDepth = 1.0f / (near - far);
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = 2.0f * (near * rWidth);
  m[5] = 2.0f * (near * rHeight);
  m[8] = (right + left) * rWidth;
  m[9] = (top + bottom) * rHeight;
  m[10] = (far + near) * rDepth;
  m[14] = 2.0f * (far * near * rDepth);
  // This makes clip w equal -z of the eye position, so the divide by w gives the perspective.
  m[11] = -1.0f;
}

void PerspectiveM(float* m, float fovy, float aspect, float near, float far) {
  // This is half the vertical angle, so top is the half height at the near plane; fovy 90 with
  // near 0.5 gives top 0.5.
  const float top = static_cast<float>(std::tan(fovy * kHalfDegToRad) * near);
  const float bottom = -top;
  const float left = bottom * aspect;
  const float right = top * aspect;
  Mat4 frustum;
  FrustumM(frustum, left, right, bottom, top, near, far);
  MultiplyMM(m, m, frustum);
}

void SetLookAtM(float* m, float eyeX, float eyeY, float eyeZ, float centerX, float centerY,
                float centerZ, float upX, float upY, float upZ) {
  float fx = centerX - eyeX, fy = centerY - eyeY, fz = centerZ - eyeZ;
  const float rlf = 1.0f / Length(fx, fy, fz);
  fx *= rlf;
  fy *= rlf;
  fz *= rlf;
  // The side vector is forward x up, normalized because up need not be perpendicular to forward.
  float sx = fy * upZ - fz * upY, sy = fz * upX - fx * upZ, sz = fx * upY - fy * upX;
  const float rls = 1.0f / Length(sx, sy, sz);
  sx *= rls;
  sy *= rls;
  sz *= rls;
  // The true up is recomputed as side x forward, so the three axes are orthonormal.
  const float ux = sy * fz - sz * fy, uy = sz * fx - sx * fz, uz = sx * fy - sy * fx;
  // Side, up and -forward are laid in as rows, so the eye looks down -z.
  Mat4 view = {sx, ux, -fx, 0, sy, uy, -fy, 0, sz, uz, -fz, 0, 0, 0, 0, 1};
  // The translation is post-multiplied, so a vertex is moved by -eye before it is rotated.
  TranslateM(view, -eyeX, -eyeY, -eyeZ);
  MultiplyMM(m, m, view);
}

void TranslateM(float* m, float x, float y, float z) {
  // Adds x, y and z times the first three columns to the fourth, which is m x translation.
  for (int i = 0; i < 4; ++i) m[12 + i] += m[i] * x + m[4 + i] * y + m[8 + i] * z;
}

void SetRotateM(float* m, float a, float x, float y, float z) {
  m[3] = m[7] = m[11] = 0.0f;
  m[12] = m[13] = m[14] = 0.0f;
  m[15] = 1.0f;
  const float radians = static_cast<float>(a * kDegToRad);
  const float s = std::sin(radians), c = std::cos(radians);
  // Exact unit axes write only their plane's sine and cosine. For example, 90 degrees about z
  // gives m[1] = 1 and m[4] = -1, so x maps to y.
  if (x == 1.0f && y == 0.0f && z == 0.0f) {
    m[5] = c, m[10] = c, m[6] = s, m[9] = -s;
    m[1] = m[2] = m[4] = m[8] = 0.0f;
    m[0] = 1.0f;
  } else if (x == 0.0f && y == 1.0f && z == 0.0f) {
    m[0] = c, m[10] = c, m[8] = s, m[2] = -s;
    m[1] = m[4] = m[6] = m[9] = 0.0f;
    m[5] = 1.0f;
  } else if (x == 0.0f && y == 0.0f && z == 1.0f) {
    m[0] = c, m[5] = c, m[1] = s, m[4] = -s;
    m[2] = m[6] = m[8] = m[9] = 0.0f;
    m[10] = 1.0f;
  } else {
    const float len = Length(x, y, z);
    if (len != 1.0f) {
      const float recip = 1.0f / len;
      x *= recip;
      y *= recip;
      z *= recip;
    }
    // This is the general axis-angle matrix for the normalized axis, where nc is 1 - cos.
    const float nc = 1.0f - c;
    m[0] = x * x * nc + c;
    m[4] = x * y * nc - z * s;
    m[8] = z * x * nc + y * s;
    m[1] = x * y * nc + z * s;
    m[5] = y * y * nc + c;
    m[9] = y * z * nc - x * s;
    m[2] = z * x * nc - y * s;
    m[6] = y * z * nc + x * s;
    m[10] = z * z * nc + c;
  }
}

void MultiplyMM(float* result, const float* lhs, const float* rhs) {
  Mat4 out;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      float sum = 0.0f;
      // Each element is row i of lhs times column j of rhs; building it in out and copying it last
      // lets result be lhs or rhs.
      for (int k = 0; k < 4; ++k) sum += lhs[i + 4 * k] * rhs[k + 4 * j];
      out[i + 4 * j] = sum;
    }
  std::memcpy(result, out, sizeof out);
}

}  // namespace kv
