#pragma once
// What the kinds of job (stitch, cut, join) share with the job that runs them.
#include <chrono>
#include <functional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "calib/yuv_planes.h"

#include "engine/transcode/transcode_job.h"
#include "engine/transcode/transcode_request.h"
#include "engine/transcode/transcode_result.h"

namespace kv::transcode {

class JobContext {
 public:
  JobContext(const TranscodeRequest& request, const Job& job, const Job::Progress& progress, JobStats* stats)
      : request(request),
        rotation(request.rotation),
        highQuality(request.highQuality),
        stats(stats),
        job_(job),
        progress_(progress) {}

  const TranscodeRequest& request;
  const int rotation;
  const bool highQuality;
  JobStats* const stats;

  bool Stopped() const { return job_.StopRequested(); }

  // On the job's thread: reports the percentage when a quarter of a second has
  // passed since the last report (below 100 until Done()).
  void Report(double percent) {
    const auto now = std::chrono::steady_clock::now();
    if (started_ && now - last_ < std::chrono::milliseconds(250)) return;
    started_ = true;
    last_ = now;
    if (percent < 0) percent = 0;
    if (percent > 99.9) percent = 99.9;
    if (progress_) progress_(static_cast<float>(percent));
  }
  void Done() {
    if (progress_) progress_(100.0f);
  }

 private:
  const Job& job_;
  const Job::Progress& progress_;
  bool started_ = false;
  std::chrono::steady_clock::time_point last_;
};

TranscodeResult RunStitch(JobContext& context);
TranscodeResult RunCut(JobContext& context);
TranscodeResult RunJoin(JobContext& context);

// The spherical-video XML box written into every output: the given payload (a join
// keeps its first input's), or the system's own XML when it is empty.
std::vector<std::uint8_t> SphericalXmlBox(const std::vector<std::uint8_t>& payload);

// The cores this process may use (at least 1, at most 16).
int UsableCores();

// Owning pointers of FFmpeg objects.
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct ScalerFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// A YUV 4:2:0 frame's planes as the stitcher sees them.
inline YuvPlanes PlanesOf(const AVFrame* f) {
  YuvPlanes p;
  for (int i = 0; i < 3; ++i) {
    p.plane[i] = f->data[i];
    p.stride[i] = f->linesize[i];
    p.width[i] = i == 0 ? f->width : (f->width + 1) / 2;
    p.height[i] = i == 0 ? f->height : (f->height + 1) / 2;
  }
  return p;
}

}  // namespace kv::transcode
