#pragma once
// FFmpeg's own log lines through our logging. FFmpeg keeps one log callback for the
// whole process, so there is one route, here, for every library that uses FFmpeg
// (the transcoder, the probe, and the decoders that run inside the media engine).
// Errors become warnings (a failing job names its own error; FFmpeg's line says
// what lay under it), warnings debug lines, the rest is dropped; module "ffmpeg".
#include "platform/log/log.h"

namespace kv::log {

// Installs the route; safe to call more than once and from any thread.
void RouteFfmpegLog();

// The level FFmpeg's errors get from now on (warning until set). The player makes
// them debug lines: it sees decoder errors of its own stops and seeks, which are not
// something the user can act on. Installs the route as well.
void SetFfmpegErrorLevel(Level level);

}  // namespace kv::log
