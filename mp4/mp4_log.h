#pragma once
// The library's diagnostic lines (printf-style), sent to the function set with
// MP4SetLogFunction.
namespace kv::mp4 {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kv::mp4
