#pragma once
// FFmpeg's own log lines (its decoders also run inside the media engine) through our
// logging: errors and warnings as debug lines of module "ffmpeg", the rest dropped.
// They are about the engine's internals (a stop that cuts a decode short), not
// something the user can act on.
namespace kv {

// Installs the route for the process; safe to call more than once.
void RouteFfmpegLog();

}  // namespace kv
