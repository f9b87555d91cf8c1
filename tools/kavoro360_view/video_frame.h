#pragma once
// One decoded picture of a video file, as 4-byte B, G, R, A pixels.
#include <cstdint>
#include <string>
#include <vector>

namespace kv::cli {

struct VideoFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;
  long long durationMs = 0;  // the file's duration, 0 when unknown
  bool timePastEnd = false;  // the time asked for lies past the end: nothing decoded
};

// The picture shown at timeMs (the first one at or after it). Returns an empty
// string or what went wrong; a time past the end of the file is refused.
std::string DecodeVideoFrame(const std::string& path, long long timeMs, VideoFrame* frame);

}  // namespace kv::cli
