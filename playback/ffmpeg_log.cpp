#include "playback/ffmpeg_log.h"

#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/log.h"

namespace kv {
namespace {

void FfmpegLine(void*, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING || !log::Enabled(log::Level::kDebug)) return;
  log::WriteV(log::Level::kDebug, "ffmpeg", format, args);
}

}  // namespace

void RouteFfmpegLog() { av_log_set_callback(&FfmpegLine); }

}  // namespace kv
