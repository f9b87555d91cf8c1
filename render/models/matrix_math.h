#pragma once
// 4 x 4 single-precision matrices as OpenGL takes them: column-major, the element
// at row i, column j at index i + 4 j. Results go into caller-owned storage; where a
// temporary is built first, a function may be given the same matrix as input and
// output. Angles are in degrees.

namespace kv {

using Mat4 = float[16];

void SetIdentityM(float* m);
// A perspective frustum. Degenerate arguments print a diagnostic line and the matrix
// is still written.
void FrustumM(float* m, float left, float right, float bottom, float top, float near, float far);
// m = m x frustum of the vertical field of view fovy.
void PerspectiveM(float* m, float fovy, float aspect, float near, float far);
// m = m x viewing matrix from eye towards center with the given up direction.
void SetLookAtM(float* m, float eyeX, float eyeY, float eyeZ, float centerX, float centerY,
                float centerZ, float upX, float upY, float upZ);
// m post-multiplied by a translation, in place.
void TranslateM(float* m, float x, float y, float z);
// m = rotation by a degrees about the axis (x, y, z).
void SetRotateM(float* m, float a, float x, float y, float z);
// result = lhs x rhs; result may be lhs or rhs.
void MultiplyMM(float* result, const float* lhs, const float* rhs);

}  // namespace kv
