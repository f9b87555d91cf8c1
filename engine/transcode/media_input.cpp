/*
 * Opens a job's input through FFmpeg's MOV/MP4 demuxer and turns away what a job cannot use: a
 * missing or non-regular path, a file the demuxer refuses, no usable video stream, or an index
 * that reaches past the file's end or holds no video samples. Open must return kOk before the time
 * conversions are used, because they read the video stream it picks. Every time handed out counts
 * from the video's first frame, in microseconds, whichever stream it comes from.
 */
#include "engine/transcode/media_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/transcode/job_parts.h"
#include "engine/transcode/transcode_result.h"
#include "platform/ffmpeg_log/ffmpeg_log.h"
#include "platform/log/log.h"

namespace kv::transcode {
namespace {

constexpr char kLog[] = "transcode";

// The end of the last sample the stream's index places in the file.
std::int64_t IndexEnd(AVStream* stream) {
  // Takes the largest pos + size over all entries, since entries need not follow file order; an
  // empty index gives 0.
  std::int64_t end = 0;
  const int count = avformat_index_get_entries_count(stream);
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(stream, i);
    if (e) end = std::max(end, e->pos + e->size);
  }
  return end;
}

}  // namespace

MediaInput::~MediaInput() {
  if (format_) avformat_close_input(&format_);
}

TranscodeResult MediaInput::Open(const std::string& path) {
  log::RouteFfmpegLog();
  path_ = path;
  struct stat st{};
  // stat runs first so that directories, pipes and devices are turned away before FFmpeg tries to
  // open them.
  if (::stat(path.c_str(), &st) != 0) {
    KV_LOG_ERROR(kLog, "cannot open %s: %s", path.c_str(), std::strerror(errno));
    return TranscodeResult::kInputUnreadable;
  }
  if (!S_ISREG(st.st_mode)) {
    KV_LOG_ERROR(kLog, "%s is not a regular file", path.c_str());
    return TranscodeResult::kInputUnreadable;
  }
  const AVInputFormat* mov = av_find_input_format("mov");
  // "file:" keeps FFmpeg from reading a protocol or option out of the path.
  const std::string url = "file:" + path;
  int r = avformat_open_input(&format_, url.c_str(), mov, nullptr);
  if (r < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(r, text, sizeof text);
    KV_LOG_ERROR(kLog, "cannot read %s as MP4 or MOV (%s): not a movie, or cut short", path.c_str(), text);
    format_ = nullptr;
    return TranscodeResult::kInputUnreadable;
  }
  const int videoIndex = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // A cover image stored as a video stream carries AV_DISPOSITION_ATTACHED_PIC and is not taken as
  // the video.
  if (videoIndex >= 0 && !(format_->streams[videoIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC))
    video_ = format_->streams[videoIndex];
  if (!video_ || video_->codecpar->width <= 0 || video_->codecpar->height <= 0) {
    KV_LOG_ERROR(kLog, "%s has no video stream", path.c_str());
    return TranscodeResult::kNoVideo;
  }
  // Passing videoIndex as the related stream makes FFmpeg prefer a sound stream tied to the same
  // program as the video.
  const int audioIndex = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0);
  if (audioIndex >= 0) audio_ = format_->streams[audioIndex];
  // Every other stream is discarded, so the demuxer drops its packets instead of handing them on.
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    AVStream* s = format_->streams[i];
    if (s != video_ && s != audio_) s->discard = AVDISCARD_ALL;
  }
  // Samples the index places beyond the file's end: the file was cut short.
  const std::int64_t size = avio_size(format_->pb);
  // avio_size gives zero or less when the size is unknown, and the check is skipped then.
  for (AVStream* s : {video_, audio_}) {
    if (s && size > 0 && IndexEnd(s) > size) {
      KV_LOG_ERROR(kLog, "%s is cut short: its samples reach byte %lld of %lld", path.c_str(),
                   static_cast<long long>(IndexEnd(s)), static_cast<long long>(size));
      return TranscodeResult::kInputUnreadable;
    }
  }
  if (avformat_index_get_entries_count(video_) == 0) {
    KV_LOG_ERROR(kLog, "%s holds no video frames", path.c_str());
    return TranscodeResult::kInputUnreadable;
  }
  return TranscodeResult::kOk;
}

std::int64_t MediaInput::VideoStart() const {
  return video_ && video_->start_time != AV_NOPTS_VALUE ? video_->start_time : 0;
}

std::int64_t MediaInput::ToUs(std::int64_t ts, const AVStream* stream) const {
  // The origin is the video's start, converted into this stream's time base, so sound and video
  // share one zero. Example: video start 9000 at 1/90000 (0.1 s) and sound at 1/48000 give an
  // origin of 4800; sound time 52800 leaves 48000 ticks, which is 1,000,000 us.
  const std::int64_t origin = av_rescale_q(VideoStart(), video_->time_base, stream->time_base);
  return av_rescale_q(ts - origin, stream->time_base, AVRational{1, 1000000});
}

std::int64_t MediaInput::FromUs(std::int64_t us, const AVStream* stream) const {
  const std::int64_t origin = av_rescale_q(VideoStart(), video_->time_base, stream->time_base);
  return av_rescale_q(us, AVRational{1, 1000000}, stream->time_base) + origin;
}

std::int64_t MediaInput::DurationUs() const {
  // The stream's own duration is preferred. The container's duration is already in microseconds
  // (AV_TIME_BASE) and is returned as it is.
  if (video_ && video_->duration != AV_NOPTS_VALUE && video_->duration > 0)
    return av_rescale_q(video_->duration, video_->time_base, AVRational{1, 1000000});
  if (format_ && format_->duration != AV_NOPTS_VALUE && format_->duration > 0) return format_->duration;
  return 0;
}

std::int64_t MediaInput::SampleCount() const {
  std::int64_t n = 0;
  for (AVStream* s : {video_, audio_})
    if (s) n += avformat_index_get_entries_count(s);
  return n;
}

}  // namespace kv::transcode
