#include "render/models/yuv_colour.h"

#include <cstring>

namespace kv {

YuvColour ResolveYuvColour(int fileMatrix, int fileRange, bool fullRangeChroma, int width, int height) {
  YuvColour c;
  if (fileMatrix == kYuvMatrixBT601 || fileMatrix == kYuvMatrixBT709) c.matrix = fileMatrix;
  else c.matrix = (width >= 1280 || height >= 720) ? kYuvMatrixBT709 : kYuvMatrixBT601;
  c.fullRange = fileRange == kYuvRangeFull || (fileRange == kYuvRangeUnknown && fullRangeChroma);
  return c;
}

void YuvToRgbCoefficients(const YuvColour& colour, float matrix[9], float offset[3]) {
  // Luma weights of red and blue; green's is what remains.
  const double kr = colour.matrix == kYuvMatrixBT601 ? 0.299 : 0.2126;
  const double kb = colour.matrix == kYuvMatrixBT601 ? 0.114 : 0.0722;
  const double kg = 1.0 - kr - kb;
  // From the 8-bit code values (sampled as code / 255) to Y' in 0..1 and Pb, Pr in
  // -0.5..0.5: limited range spans 219 luma and 224 chroma steps above 16.
  const double yScale = colour.fullRange ? 1.0 : 255.0 / 219.0;
  const double cScale = colour.fullRange ? 1.0 : 255.0 / 224.0;
  const double yZero = colour.fullRange ? 0.0 : 16.0 / 255.0;
  const double cZero = 128.0 / 255.0;
  // R = Y' + 2(1 - kr) Pr; B = Y' + 2(1 - kb) Pb; G from the luma equation.
  const double rv = 2 * (1 - kr), bu = 2 * (1 - kb);
  const double gu = -bu * kb / kg, gv = -rv * kr / kg;
  const double m[3][3] = {// [row][column] over (Y, U, V)
                          {yScale, 0, rv * cScale},
                          {yScale, gu * cScale, gv * cScale},
                          {yScale, bu * cScale, 0}};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) matrix[3 * column + row] = static_cast<float>(m[row][column]);
    offset[row] = static_cast<float>(-(m[row][0] * yZero + m[row][1] * cZero + m[row][2] * cZero));
  }
}

int YuvMatrixFromName(const char* name) {
  if (!name) return kYuvMatrixUnknown;
  if (std::strstr(name, "709")) return kYuvMatrixBT709;
  if (std::strstr(name, "601") || std::strstr(name, "470") || std::strstr(name, "170M")) return kYuvMatrixBT601;
  return kYuvMatrixUnknown;
}

int YuvRangeFromName(const char* name) {
  if (!name) return kYuvRangeUnknown;
  if (std::strcmp(name, "Limited") == 0) return kYuvRangeLimited;
  if (std::strcmp(name, "Full") == 0) return kYuvRangeFull;
  return kYuvRangeUnknown;
}

}  // namespace kv
