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
};

// The picture shown at timeMs (the first one at or after it; the last one when the
// time lies past the end). Returns an empty string or what went wrong.
std::string DecodeVideoFrame(const std::string& path, long long timeMs, VideoFrame* frame);

}  // namespace kv::cli
