#include "engine/api/convert_api.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// One converter per thread, kept between calls: the recording pipeline converts
// every frame at the same sizes, and setting a converter up costs far more than
// one conversion. The slot is in the static TLS block (initial-exec): a dynamic TLS
// slot of a library opened at run time is what the leak checker's thread walk
// trips over, and one pointer fits the space the C library keeps for such libraries.
struct CachedScaler {
  SwsContext* context = nullptr;
  ~CachedScaler() { sws_freeContext(context); }
};
__attribute__((tls_model("initial-exec"))) thread_local CachedScaler t_scaler;

}  // namespace

extern "C" __attribute__((visibility("default"))) int rescale_csconvert(
    const unsigned char* src, unsigned char* dst, int srcWidth, int srcHeight, int srcFormat,
    int dstWidth, int dstHeight, int flags) {
  (void)flags;
  if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
    return -1;
  if (srcFormat != KV_PIXEL_BGRA) return -1;

  t_scaler.context = sws_getCachedContext(t_scaler.context, srcWidth, srcHeight, AV_PIX_FMT_BGRA,
                                          dstWidth, dstHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                          nullptr, nullptr, nullptr);
  if (!t_scaler.context) return -2;

  const int chromaWidth = (dstWidth + 1) / 2;
  const int chromaHeight = (dstHeight + 1) / 2;
  const size_t lumaBytes = static_cast<size_t>(dstWidth) * static_cast<size_t>(dstHeight);
  const size_t chromaBytes = static_cast<size_t>(chromaWidth) * static_cast<size_t>(chromaHeight);
  const uint8_t* srcPlanes[4] = {src, nullptr, nullptr, nullptr};
  const int srcStrides[4] = {srcWidth * 4, 0, 0, 0};
  uint8_t* dstPlanes[4] = {dst, dst + lumaBytes, dst + lumaBytes + chromaBytes, nullptr};
  const int dstStrides[4] = {dstWidth, chromaWidth, chromaWidth, 0};
  int rows = sws_scale(t_scaler.context, srcPlanes, srcStrides, 0, srcHeight, dstPlanes, dstStrides);
  return rows == dstHeight ? 0 : -2;
}
