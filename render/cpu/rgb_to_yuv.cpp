/*
 * Builds the fixed-point inverse of the renderer's YUV-to-RGB conversion and uses it to turn one
 * or two BGRA rows into 4:2:0 luma and chroma. FixedRgbConversion inverts the 3 x 3 matrix once
 * per colour setting, and BgraRowsToI420 then takes that result for each pair of rows.
 */
#include "render/cpu/rgb_to_yuv.h"

#include <cmath>

namespace kv {
namespace {

inline std::uint8_t Clamp8(std::int32_t v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

FixedRgbToYuv FixedRgbConversion(const YuvColour& colour) {
  float matrix[9], offset[3];
  YuvToRgbCoefficients(colour, matrix, offset);
  // rgb = M yuv + o (0..1 each), so yuv = M^-1 (rgb - o); in 8-bit codes the same with
  // o scaled by 255.
  double m[3][3];
  // The column-major coefficients are transposed so that m[row][column] multiplies component
  // column.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) m[row][column] = matrix[3 * column + row];
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  double inverse[3][3];
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) {
      // The cofactor of (column, row), over the determinant.
      const int r0 = (column + 1) % 3, r1 = (column + 2) % 3, c0 = (row + 1) % 3, c1 = (row + 2) % 3;
      // Taking the minor's rows and columns cyclically (+1, +2 mod 3) gives each cofactor its sign
      // without a separate (-1)^(i+j) factor.
      inverse[row][column] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
  FixedRgbToYuv f;
  for (int row = 0; row < 3; ++row) {
    double shift = 0;
    for (int column = 0; column < 3; ++column) {
      f.m[row][column] = static_cast<std::int32_t>(std::lround(inverse[row][column] * 65536.0));
      // The offset becomes -M^-1 (o x 255) in code units, built up term by term.
      shift -= inverse[row][column] * offset[column] * 255.0;
    }
    f.offset[row] = static_cast<std::int32_t>(std::lround(shift * 65536.0)) + (1 << 15);
  }
  return f;
}

void BgraRowsToI420(const std::uint8_t* bgra, int pitch, int width, int rows, const FixedRgbToYuv& c,
                    std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
  for (int x = 0; x < width; x += 2) {
    // At an odd width, the last block is one column wide.
    const int columns = x + 1 < width ? 2 : 1;
    std::int32_t sum[3] = {0, 0, 0};
    for (int r = 0; r < rows; ++r) {
      std::uint8_t* luma = r == 0 ? y0 : y1;
      for (int k = 0; k < columns; ++k) {
        const std::uint8_t* p = bgra + static_cast<std::ptrdiff_t>(r) * pitch + 4 * (x + k);
        const std::int32_t red = p[2], green = p[1], blue = p[0];
        luma[x + k] = Clamp8((c.m[0][0] * red + c.m[0][1] * green + c.m[0][2] * blue + c.offset[0]) >> 16);
        sum[0] += red, sum[1] += green, sum[2] += blue;
      }
    }
    // The chroma of the block's mean colour (the conversion is linear).
    const int n = rows * columns;
    // Dividing the weighted sum by n before adding the offset gives the chroma of the mean colour;
    // the integer division truncates toward zero. At an odd width with two rows, n is 2.
    u[x / 2] = Clamp8(((c.m[1][0] * sum[0] + c.m[1][1] * sum[1] + c.m[1][2] * sum[2]) / n + c.offset[1]) >> 16);
    v[x / 2] = Clamp8(((c.m[2][0] * sum[0] + c.m[2][1] * sum[1] + c.m[2][2] * sum[2]) / n + c.offset[2]) >> 16);
  }
}

}  // namespace kv
