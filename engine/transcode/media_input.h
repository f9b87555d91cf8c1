#pragma once
// An input file of a job: opened with FFmpeg's MP4/MOV demuxer only (an input path is
// always a local file, never a protocol or another container), checked for a video
// stream and for samples that lie past the file's end (a file cut short).
extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>

#include "engine/transcode/transcode_result.h"

namespace kv::transcode {

class MediaInput {
 public:
  MediaInput() = default;
  ~MediaInput();
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;

  // kOk, kInputUnreadable or kNoVideo, with a log line.
  TranscodeResult Open(const std::string& path);

  const std::string& Path() const { return path_; }
  AVFormatContext* Format() const { return format_; }
  AVStream* Video() const { return video_; }
  AVStream* Audio() const { return audio_; }  // null without sound

  // The video stream's first presentation time, in its time base.
  std::int64_t VideoStart() const;
  // Length of the video from its first frame, in microseconds (0 when unknown).
  std::int64_t DurationUs() const;
  // Samples of the video and sound streams (their index entries).
  std::int64_t SampleCount() const;

  // A stream time, relative to the video's first frame, in microseconds.
  std::int64_t ToUs(std::int64_t ts, const AVStream* stream) const;
  // And back.
  std::int64_t FromUs(std::int64_t us, const AVStream* stream) const;

 private:
  std::string path_;
  AVFormatContext* format_ = nullptr;
  AVStream* video_ = nullptr;
  AVStream* audio_ = nullptr;
};

}  // namespace kv::transcode
