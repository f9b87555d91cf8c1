/*
 * Loads the companion library's rescale function and uses it to turn frames into an I420 picture
 * of a fixed size. FitInside works out an even-aligned rect that keeps the frame's aspect; Convert
 * either rescales straight into the picture when that rect fills it, or rescales into fitted_ and
 * copies the three planes in at the rect's offset. The black bars around the rect are repainted
 * only when the rect changes, which lastFit_ tracks.
 */
#include "convert/core/frame_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/paths/dynamic_library.h"
#include "platform/log/log.h"

namespace kv {
namespace {

// Rounds to the nearest even number, at least 2: 1079.6 becomes 1080, and 0.4 becomes 2.
int Even(double value) { return std::max(2, static_cast<int>(std::lround(value / 2.0)) * 2); }

}  // namespace

RescaleFunction LoadRescaleFunction(const std::string& libraryPath) {
  // A bare name is looked for beside the program first. Never unloaded: the
  // converter keeps per-thread state that lives to thread exit.
  DynamicLibrary library(libraryPath.empty() ? "libconvert.so" : libraryPath, DynamicLibrary::Lifetime::KeepLoaded);
  if (auto fn = reinterpret_cast<RescaleFunction>(library.Symbol("rescale_csconvert"))) return fn;
  KV_LOG_ERROR("recording", "rescale_csconvert could not be loaded from libconvert.so");
  return nullptr;
}

FitRect FitInside(int width, int height, int outWidth, int outHeight) {
  FitRect r;
  // A picture without area gives the all-zero rect, which Convert then refuses with -1.
  if (width <= 0 || height <= 0) return r;
  const double scale = std::min(static_cast<double>(outWidth) / width, static_cast<double>(outHeight) / height);
  // Capped at the output, since rounding up to even could pass it; 1920x1080 into 1280x1024 scales
  // by 0.667 to 1280x720, placed at x 0, y 152.
  r.width = std::min(outWidth, Even(width * scale));
  r.height = std::min(outHeight, Even(height * scale));
  // Halving and then rounding down to even keeps each offset even, so the half-size chroma planes
  // start on a whole sample.
  r.x = (outWidth - r.width) / 2 / 2 * 2;
  r.y = (outHeight - r.height) / 2 / 2 * 2;
  return r;
}

FrameConverter::FrameConverter(RescaleFunction rescale, int outWidth, int outHeight)
    : rescale_(rescale), outWidth_(outWidth), outHeight_(outHeight) {
  const std::size_t luma = static_cast<std::size_t>(outWidth) * outHeight;
  const std::size_t chroma = static_cast<std::size_t>((outWidth + 1) / 2) * ((outHeight + 1) / 2);
  // Chroma planes round odd sizes up; the picture is all zero until FillBlack first runs.
  picture_.assign(luma + 2 * chroma, 0);
}

void FrameConverter::FillBlack() {
  const std::size_t luma = static_cast<std::size_t>(outWidth_) * outHeight_;
  std::memset(picture_.data(), 16, luma);  // video-range black, as the converter writes it
  // 128 is neutral chroma, so U and V together add no colour.
  std::memset(picture_.data() + luma, 128, picture_.size() - luma);
}

int FrameConverter::Convert(const std::uint8_t* pixels, int width, int height, int format) {
  if (!rescale_) return -1;
  const FitRect fit = FitInside(width, height, outWidth_, outHeight_);
  // A frame that fills the output needs no bars and no second buffer.
  if (fit.width == outWidth_ && fit.height == outHeight_)
    return rescale_(pixels, picture_.data(), width, height, format, outWidth_, outHeight_, 0);
  if (fit.width <= 0 || fit.height <= 0) return -1;
  const std::size_t fittedLuma = static_cast<std::size_t>(fit.width) * fit.height;
  // The fit is even in both sizes, so each chroma plane is exactly a quarter of the luma.
  fitted_.resize(fittedLuma + 2 * (fittedLuma / 4));
  const int result = rescale_(pixels, fitted_.data(), width, height, format, fit.width, fit.height, 0);
  if (result != 0) return result;
  // lastFit_ starts all zero, so the first letterboxed frame always paints the bars; later frames
  // of the same shape only overwrite the inside.
  if (fit.x != lastFit_.x || fit.y != lastFit_.y || fit.width != lastFit_.width || fit.height != lastFit_.height) {
    FillBlack();
    lastFit_ = fit;
  }
  // Place the three planes: full-size luma, then the half-size chroma planes.
  const std::size_t outLuma = static_cast<std::size_t>(outWidth_) * outHeight_;
  const std::size_t outChroma = static_cast<std::size_t>(outWidth_ / 2) * (outHeight_ / 2);
  struct Plane {
    const std::uint8_t* src;
    std::uint8_t* dst;
    int srcStride, dstStride, x, y, w, h;
  };
  const Plane planes[3] = {
      {fitted_.data(), picture_.data(), fit.width, outWidth_, fit.x, fit.y, fit.width, fit.height},
      {fitted_.data() + fittedLuma, picture_.data() + outLuma, fit.width / 2, outWidth_ / 2, fit.x / 2, fit.y / 2,
       fit.width / 2, fit.height / 2},
      {fitted_.data() + fittedLuma + fittedLuma / 4, picture_.data() + outLuma + outChroma, fit.width / 2,
       outWidth_ / 2, fit.x / 2, fit.y / 2, fit.width / 2, fit.height / 2},
  };
  // Each row lands at the rect's offset in the output, the strides differing between the fitted
  // buffer and the full picture.
  for (const Plane& p : planes)
    for (int row = 0; row < p.h; ++row)
      std::memcpy(p.dst + static_cast<std::size_t>(p.y + row) * p.dstStride + p.x,
                  p.src + static_cast<std::size_t>(row) * p.srcStride, static_cast<std::size_t>(p.w));
  return 0;
}

}  // namespace kv
