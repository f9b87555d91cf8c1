#pragma once
// Decodes a video file for reframing: the picture shown at each output
// time, from a start time on, as YUV 4:2:0 planes the renderer converts in its
// shaders (the decoder's own planes when it gives 4:2:0, converted only otherwise);
// the decoder runs on its own threads.
#include <cstdint>
#include <memory>
#include <string>

#include "render/gl/video_picture.h"

namespace kv::reframe {

class VideoReader {
 public:
  VideoReader();
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  // Opens the file and seeks near startMs. An empty string, or what went wrong.
  std::string Open(const std::string& path, std::int64_t startMs);
  // Goes back or ahead to the picture shown at startMs (the next Advance gives it);
  // false when the file cannot seek there.
  bool Seek(std::int64_t startMs);
  double FrameRate() const { return frameRate_; }
  // Milliseconds of the whole video, 0 when unknown.
  std::int64_t DurationMs() const { return durationMs_; }
  // Makes the picture shown at timeMs (of the file) the current one; false when the
  // video has ended before that time. *changed tells whether the picture changed.
  bool Advance(double timeMs, bool* changed);
  // The current picture; its planes stay valid until the next Advance.
  const VideoPicture& Current() const { return current_; }

 private:
  struct State;
  bool DecodeNext();
  bool ShowPicture();
  std::unique_ptr<State> s_;
  VideoPicture current_;
  double frameRate_ = 0;
  std::int64_t durationMs_ = 0;
};

}  // namespace kv::reframe
