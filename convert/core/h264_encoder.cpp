#include "convert/core/h264_encoder.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <x264.h>
}

#include "platform/log/log.h"

namespace kv {

struct H264Encoder {
  x264_t* handle = nullptr;
  int width = 0;
  int height = 0;
};

namespace {

// x264's own messages go through our log instead of standard error.
void ForwardLog(void*, int level, const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  std::size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  const log::Level ours = level <= X264_LOG_ERROR     ? log::Level::kError
                          : level == X264_LOG_WARNING ? log::Level::kWarning
                          : level == X264_LOG_INFO    ? log::Level::kInfo
                                                      : log::Level::kDebug;
  log::Write(ours, "x264", "%s", line);
}

int X264Type(std::int32_t frameType) {
  if (frameType == kH264FrameIntra) return X264_TYPE_I;
  if (frameType == kH264FramePredicted) return X264_TYPE_P;
  return X264_TYPE_B;
}

}  // namespace

int H264ComputeFrameSize(H264EncoderConfig* config) {
  if (!config) return -1;
  config->frameSize = config->width * config->height * 3 / 2;
  return 0;
}

int H264Open(const H264EncoderConfig* config, H264Encoder** encoder) {
  if (!encoder) return -1;
  *encoder = nullptr;
  if (!config || !config->settings || config->width <= 0 || config->height <= 0) return -1;
  const H264EncoderSettings& s = *config->settings;
  x264_param_t param;
  if (x264_param_default_preset(&param, "fast", nullptr) < 0) return -1;
  param.pf_log = &ForwardLog;
  param.p_log_private = nullptr;
  param.i_log_level = X264_LOG_ERROR;  // its warnings (a forced I picture made an IDR) are routine
  param.i_width = config->width;
  param.i_height = config->height;
  param.i_csp = X264_CSP_I420;
  const double rate = s.frameRate > 0 && std::isfinite(s.frameRate) ? s.frameRate : 30.0;
  param.i_fps_num = static_cast<std::uint32_t>(std::lround(rate * 1000.0));
  param.i_fps_den = 1000;
  param.i_timebase_num = 1;
  param.i_timebase_den = 1000;
  param.b_vfr_input = 1;
  if (s.keyFrameInterval > 0) param.i_keyint_max = static_cast<int>(s.keyFrameInterval);
  // What the pictures are: drawn in sRGB (BT.709 primaries and transfer) and brought
  // to 4:2:0 with the BT.601 matrix at limited range (the companion library's
  // converter). Said in the stream, a player need not guess, as it would otherwise
  // for an HD picture (and guess BT.709, shifting every colour).
  param.vui.i_colorprim = 1;   // BT.709
  param.vui.i_transfer = 1;    // BT.709
  param.vui.i_colmatrix = 6;   // SMPTE 170M (BT.601)
  param.vui.b_fullrange = 0;
  param.rc.i_rc_method = X264_RC_ABR;
  param.rc.i_bitrate = static_cast<int>(s.bitRate / 1000);
  if (param.rc.i_bitrate <= 0) return -1;
  auto* e = new (std::nothrow) H264Encoder;
  if (!e) return -1;
  e->handle = x264_encoder_open(&param);
  if (!e->handle) {
    delete e;
    return -1;
  }
  e->width = config->width;
  e->height = config->height;
  *encoder = e;
  return 0;
}

int H264Encode(H264Encoder* encoder, H264Picture* picture, std::uint8_t* output) {
  if (!encoder || !encoder->handle || !picture || !picture->params || !output) return -1;
  const std::uint32_t capacity = picture->size;
  picture->size = 0;
  x264_picture_t in;
  x264_picture_t out;
  x264_picture_init(&out);
  x264_picture_t* given = nullptr;
  if (picture->planes) {
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    const int chromaWidth = (encoder->width + 1) / 2;
    for (int i = 0; i < 3; ++i) in.img.plane[i] = picture->planes[i];
    in.img.i_stride[0] = encoder->width;
    in.img.i_stride[1] = chromaWidth;
    in.img.i_stride[2] = chromaWidth;
    in.i_type = X264Type(picture->params->frameType);
    in.i_pts = picture->params->pts;
    given = &in;
  }
  x264_nal_t* nals = nullptr;
  int count = 0;
  const int bytes = x264_encoder_encode(encoder->handle, &nals, &count, given, &out);
  if (bytes < 0) return -1;
  if (bytes == 0) return 0;
  // The units lie one after another from the first unit's payload on.
  if (static_cast<std::uint32_t>(bytes) > capacity) {
    KV_LOG_ERROR("x264", "an access unit of %d bytes does not fit the %u-byte buffer", bytes, capacity);
    return -1;
  }
  std::memcpy(output, nals[0].p_payload, static_cast<std::size_t>(bytes));
  picture->size = static_cast<std::uint32_t>(bytes);
  picture->params->pts = out.i_pts;
  picture->params->keyFrame = out.b_keyframe ? 1 : 0;
  return 0;
}

int H264DelayedFrames(H264Encoder* encoder) {
  return encoder && encoder->handle ? x264_encoder_delayed_frames(encoder->handle) : 0;
}

int H264Close(H264Encoder* encoder) {
  if (!encoder) return 0;
  if (encoder->handle) x264_encoder_close(encoder->handle);
  delete encoder;
  return 0;
}

}  // namespace kv
