/*
 * Routes FFmpeg's process-wide log callback into kv::log. Lines less severe than AV_LOG_WARNING
 * are dropped, warnings become debug lines, and errors get the settable level.
 */
#include "platform/ffmpeg_log/ffmpeg_log.h"

#include <atomic>
#include <cstdarg>

extern "C" {
#include <libavutil/log.h>
}

namespace kv::log {
namespace {

std::atomic<Level> g_errorLevel{Level::kWarning};

void FfmpegLine(void*, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING) return;
  const Level ours = level <= AV_LOG_ERROR ? g_errorLevel.load() : Level::kDebug;
  if (!Enabled(ours)) return;
  WriteV(ours, "ffmpeg", format, args);
}

}  // namespace

void RouteFfmpegLog() {
  // A function-local static runs the lambda once even with concurrent callers, so the callback is
  // installed a single time.
  static const bool routed = [] {
    av_log_set_callback(&FfmpegLine);
    return true;
  }();
  (void)routed;
}

void SetFfmpegErrorLevel(Level level) {
  g_errorLevel.store(level);
  RouteFfmpegLog();
}

}  // namespace kv::log
