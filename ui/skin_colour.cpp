/*
 * Keeps one process-wide skin colour behind a mutex, and recolours pictures with it.
 * ApplySkinColour adds the brightness offsets to each pixel, then multiplies by a saturation
 * matrix and clamps the result, and it keeps alpha unchanged.
 */
#include "ui/skin_colour.h"

#include <algorithm>
#include <mutex>

namespace kv {
namespace {
std::mutex g_mutex;
SkinColour g_colour;
}  // namespace

SkinColour CurrentSkinColour() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The colour is returned by value under the lock, so callers never see a half-written colour.
  return g_colour;
}

void SetSkinColour(const SkinColour& colour) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_colour = colour;
}

QImage ApplySkinColour(const QImage& picture, const SkinColour& c) {
  // Defaults and null pictures come back untouched, without any conversion.
  if (c.IsIdentity() || picture.isNull()) return picture;
  const float s = c.saturation;
  const float rw = 0.3086f * (1 - s), gw = 0.6094f * (1 - s), bw = 0.0820f * (1 - s);
  // Rows of the saturation matrix (row vector times matrix: out = in x M).
  const float m[3][3] = {{rw + s, rw, rw}, {gw, gw + s, gw}, {bw, bw, bw + s}};
  const float offset[3] = {c.base + c.red, c.base + c.green, c.base + c.blue};
  // Format_ARGB32 is not premultiplied, so the channel arithmetic acts on the true colour values.
  QImage out = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const float in[3] = {qRed(row[x]) / 255.0f + offset[0], qGreen(row[x]) / 255.0f + offset[1],
                           qBlue(row[x]) / 255.0f + offset[2]};
      int v[3];
      for (int k = 0; k < 3; ++k) {
        const float f = in[0] * m[0][k] + in[1] * m[1][k] + in[2] * m[2][k];
        // Each result is clamped to 0..1 before scaling to 0..255 and rounding.
        v[k] = static_cast<int>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f);
      }
      row[x] = qRgba(v[0], v[1], v[2], qAlpha(row[x]));
    }
  }
  return out;
}

}  // namespace kv
