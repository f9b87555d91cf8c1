/*
 * Sets FFmpeg's process-wide log route so that its errors come out as debug lines.
 */
#include "playback/ffmpeg_log.h"

#include "platform/ffmpeg_log.h"

namespace kv {

void RouteFfmpegLog() { log::SetFfmpegErrorLevel(log::Level::kDebug); }

}  // namespace kv
