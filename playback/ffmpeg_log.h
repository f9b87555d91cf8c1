#pragma once
// FFmpeg's log lines in the player: the decoders inside the media engine share the
// process's one route (platform/ffmpeg_log.h), with their errors as debug lines.
// They are about the engine's internals (a stop that cuts a decode short), not
// something the user can act on.
namespace kv {

// Installs the route for the process with FFmpeg's errors quieted; safe to call more
// than once.
void RouteFfmpegLog();

}  // namespace kv
