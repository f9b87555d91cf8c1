/*
 * Measures how the two lenses' colours differ across a stretch of video so that the stitcher can
 * match them over time. Sample opens the file separately through FrameGrabber, decodes 3 to 9 key
 * frames spread over the range, estimates a LensMatch on each, then orders the estimates by time
 * and smooths them. At then gives the match for any time by interpolating between those samples.
 * Sample must run before At; until it finds a sample, At returns a default LensMatch.
 */
#include "engine/transcode/lens_match_sampler.h"

#include <algorithm>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "engine/transcode/job_parts.h"
#include "engine/transcode/media_input.h"
#include "platform/log/log.h"

namespace kv::transcode {
namespace {

constexpr char kLog[] = "transcode";
// One sample per 2 s of range, clamped between these counts.
constexpr std::int64_t kSpacingUs = 2000000;
constexpr int kFewestSamples = 3, kMostSamples = 9;

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// The first frame the decoder gives after a seek to `us` (the key frame at or
// before it), as 8-bit 4:2:0; null at the end of the file or on a failure.
class FrameGrabber {
 public:
  // Opens a separate MediaInput and decoder, so seeking here leaves the main job's reading
  // untouched.
  bool Open(const std::string& path) {
    if (input_.Open(path) != TranscodeResult::kOk) return false;
    const AVStream* s = input_.Video();
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (!codec) return false;
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), s->codecpar) < 0) return false;
    decoder_->pkt_timebase = s->time_base;
    // Slices, not frames, on the cores: a frame threads' pipeline would decode
    // frames past the one wanted before giving it.
    decoder_->thread_count = UsableCores();
    decoder_->thread_type = FF_THREAD_SLICE;
    return avcodec_open2(decoder_.get(), codec, nullptr) >= 0;
  }

  const MediaInput& Input() const { return input_; }

  FramePtr At(std::int64_t us) {
    AVStream* video = input_.Video();
    // The backward seek lands on the key frame at or before us; the flush drops frames still held
    // from before the seek.
    if (av_seek_frame(input_.Format(), video->index, input_.FromUs(us, video), AVSEEK_FLAG_BACKWARD) < 0)
      return nullptr;
    avcodec_flush_buffers(decoder_.get());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return nullptr;
    bool flushed = false;
    // Only video packets count towards the limit of 1000, so a long run of sound packets cannot
    // end the search early.
    for (int packets = 0; packets < 1000;) {
      const int got = avcodec_receive_frame(decoder_.get(), frame.get());
      if (got == 0) return Planar(std::move(frame));
      // EAGAIN means the decoder needs input, but after the flush it means nothing is left to
      // come.
      if (got != AVERROR(EAGAIN) || flushed) return nullptr;
      const int r = av_read_frame(input_.Format(), packet.get());
      if (r < 0) {
        // The null packet makes the decoder give up its held frames; once they are gone the next
        // receive fails and At returns null.
        avcodec_send_packet(decoder_.get(), nullptr);  // what the decoder still holds
        flushed = true;
        continue;
      }
      if (packet->stream_index == video->index) {
        avcodec_send_packet(decoder_.get(), packet.get());
        ++packets;
      }
      av_packet_unref(packet.get());
    }
    return nullptr;
  }

 private:
  // 8-bit 4:2:0, limited or full range, is returned as it is; any other format is converted by
  // swscale at the same size, and the cached context is reused while the source format and size
  // stay the same.
  FramePtr Planar(FramePtr frame) {
    if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) return frame;
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    FramePtr out(av_frame_alloc());
    if (!scaler_ || !out) return nullptr;
    out->width = frame->width;
    out->height = frame->height;
    out->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(out.get(), 0) < 0) return nullptr;
    sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
    // Keeps the timestamps and colour range, which Sample reads from the returned frame.
    av_frame_copy_props(out.get(), frame.get());
    return out;
  }

  MediaInput input_;
  std::unique_ptr<AVCodecContext, CodecFree> decoder_;
  std::unique_ptr<SwsContext, ScalerFree> scaler_;
};


}  // namespace

void LensMatchTimeline::Sample(const std::string& path, const LensOverlap& overlap, std::int64_t startUs,
                               std::int64_t endUs) {
  times_.clear();
  matches_.clear();
  if (overlap.pairs.empty()) return;
  FrameGrabber grabber;
  if (!grabber.Open(path)) {
    KV_LOG_WARNING(kLog, "cannot read %s to match its lenses; they are left as recorded", path.c_str());
    return;
  }
  const std::int64_t length = grabber.Input().DurationUs();
  // Clamped to the file's length; when the length is unknown, to at most 2 s after the start.
  endUs = length > 0 ? std::min(endUs, length) : std::min(endUs, startUs + kSpacingUs);
  // An empty or inverted range is widened to 1 µs so that the spacing below stays valid.
  if (endUs <= startUs) endUs = startUs + 1;
  // Example: 5 s gives 2, raised to 3 samples; 30 s gives 15, lowered to 9.
  const int count = static_cast<int>(std::clamp<std::int64_t>((endUs - startUs) / kSpacingUs, kFewestSamples, kMostSamples));
  std::vector<std::int64_t> seen;
  for (int k = 0; k < count; ++k) {
    // From the first frame to the last, evenly: past the last sample the match would
    // stay where it was.
    const std::int64_t at =
        startUs + static_cast<std::int64_t>(static_cast<double>(endUs - 1 - startUs) * k / (count - 1));
    const FramePtr frame = grabber.At(at);
    if (!frame) continue;
    const std::int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    const std::int64_t t = ts == AV_NOPTS_VALUE ? at : grabber.Input().ToUs(ts, grabber.Input().Video());
    // Nearby times can seek back to the same key frame; each key-frame time is measured only once,
    // so times_ never holds a duplicate.
    if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;  // the same key frame again
    seen.push_back(t);
    // The black level depends on whether the frame says full or limited range.
    const int black = frame->color_range == AVCOL_RANGE_JPEG ? kBlackFull : kBlackLimited;
    const LensMatch m = EstimateLensMatch(overlap, PlanesOf(frame.get()), black);
    if (m.samples == 0) continue;  // too dark or too bright to tell
    times_.push_back(t);
    matches_.push_back(m);
  }
  // In time order (key frames may repeat or come out of order for short ranges).
  std::vector<std::size_t> order(times_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times_[a] < times_[b]; });
  std::vector<std::int64_t> times;
  std::vector<LensMatch> matches;
  for (std::size_t i : order) {
    times.push_back(times_[i]);
    matches.push_back(matches_[i]);
  }
  // One odd estimate (something passing a seam) is outvoted by its neighbours: each
  // channel is the median of three.
  if (matches.size() >= 3) {
    // The medians read the unfiltered list, so an already-smoothed value never feeds its
    // neighbour.
    std::vector<LensMatch> filtered = matches;
    for (std::size_t i = 1; i + 1 < matches.size(); ++i) {
      auto median = [](double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
      for (int lens = 0; lens < 2; ++lens) {
        for (int c = 0; c < 3; ++c) {
          filtered[i].gain[lens][c] =
              median(matches[i - 1].gain[lens][c], matches[i].gain[lens][c], matches[i + 1].gain[lens][c]);
          filtered[i].offset[lens][c] =
              median(matches[i - 1].offset[lens][c], matches[i].offset[lens][c], matches[i + 1].offset[lens][c]);
        }
      }
    }
    matches = filtered;
  }
  times_ = std::move(times);
  matches_ = std::move(matches);
  for (std::size_t i = 0; i < times_.size(); ++i) {
    const LensMatch& m = matches_[i];
    KV_LOG_INFO(kLog, "lenses at %.2f s: Y x %.3f / %.3f, U x %.3f %+.1f / x %.3f %+.1f, V x %.3f %+.1f / x %.3f %+.1f",
                times_[i] / 1e6, m.gain[0][0], m.gain[1][0], m.gain[0][1], m.offset[0][1], m.gain[1][1], m.offset[1][1],
                m.gain[0][2], m.offset[0][2], m.gain[1][2], m.offset[1][2]);
  }
}

// Before the first sample and after the last, the end value is held; between samples the match is
// blended linearly. Example: samples at 0 and 2,000,000 µs and us = 500,000 give i = 1 and t =
// 0.25.
LensMatch LensMatchTimeline::At(std::int64_t us) const {
  if (times_.empty()) return LensMatch();
  if (us <= times_.front()) return matches_.front();
  if (us >= times_.back()) return matches_.back();
  // us lies strictly between the first and last times here, so i is between 1 and size − 1, and
  // the times are distinct, so the division below is never by zero.
  const std::size_t i = static_cast<std::size_t>(std::upper_bound(times_.begin(), times_.end(), us) - times_.begin());
  const double t = static_cast<double>(us - times_[i - 1]) / static_cast<double>(times_[i] - times_[i - 1]);
  return BlendLensMatch(matches_[i - 1], matches_[i], t);
}

}  // namespace kv::transcode
