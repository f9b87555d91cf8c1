/*
 * Decodes one video stream with libavcodec and gives, for each output time, the picture on screen
 * at that time. Open sets up the demuxer and decoder and seeks. Advance pulls frames through
 * DecodeNext, keeping one decoded-ahead frame (next) beside the current one (shown), and
 * ShowPicture exposes the shown frame's planes as a VideoPicture, converting to 8-bit 4:2:0 only
 * when the decoder gives another layout. Seek flushes the decoder and clears that state so the
 * next Advance starts over.
 */
#include "convert/reframe_export/video_reader.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "render/models/yuv_colour.h"

namespace kv::reframe {

struct VideoReader::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* next = nullptr;    // decoded, not yet shown
  AVFrame* shown = nullptr;   // the current picture
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* converted = nullptr;  // the picture in 4:2:0 when the decoder gives another format
  int stream = -1;
  bool haveNext = false, haveShown = false;
  std::int64_t nextMs = 0, shownMs = 0;
  bool draining = false, ended = false;
  // The libav free calls accept null pointers, so a State left half-built by a failed Open is
  // released without checks.
  ~State() {
    sws_freeContext(sws);
    av_frame_free(&converted);
    av_packet_free(&packet);
    av_frame_free(&next);
    av_frame_free(&shown);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

VideoReader::VideoReader() : s_(std::make_unique<State>()) {}
VideoReader::~VideoReader() = default;

std::string VideoReader::Open(const std::string& path, std::int64_t startMs) {
  State& d = *s_;
  if (avformat_open_input(&d.format, path.c_str(), nullptr, nullptr) < 0) return "cannot open " + path;
  if (avformat_find_stream_info(d.format, nullptr) < 0) return "cannot read the streams of " + path;
  const AVCodec* codec = nullptr;
  d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (d.stream < 0 || !codec) return path + " has no video stream that can be decoded";
  AVStream* st = d.format->streams[d.stream];
  d.codec = avcodec_alloc_context3(codec);
  if (!d.codec) return "out of memory";
  avcodec_parameters_to_context(d.codec, st->codecpar);
  d.codec->thread_count = 0;  // as many as the machine has
  d.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(d.codec, codec, nullptr) < 0) return "cannot open the video decoder";
  // frameRate_ stays 0 when the guess fails; Advance then assumes 30 fps for the last picture's
  // length.
  const AVRational rate = av_guess_frame_rate(d.format, st, nullptr);
  frameRate_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
  // The stream's own duration is preferred; the container's is in microseconds, so 5,000,000
  // becomes 5000 ms.
  if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
    durationMs_ = av_rescale_q(st->duration, st->time_base, AVRational{1, 1000});
  else if (d.format->duration > 0)
    durationMs_ = d.format->duration / 1000;
  // The seek lands on the key frame at or before the start; earlier frames are decoded and then
  // replaced in Advance. A failed seek is ignored and decoding starts from the beginning.
  if (startMs > 0)
    av_seek_frame(d.format, d.stream, av_rescale_q(startMs, AVRational{1, 1000}, st->time_base),
                  AVSEEK_FLAG_BACKWARD);
  d.next = av_frame_alloc();
  d.shown = av_frame_alloc();
  d.packet = av_packet_alloc();
  if (!d.next || !d.shown || !d.packet) return "out of memory";
  return std::string();
}

bool VideoReader::Seek(std::int64_t startMs) {
  State& d = *s_;
  if (!d.format || !d.codec) return false;
  const AVRational tb = d.format->streams[d.stream]->time_base;
  if (av_seek_frame(d.format, d.stream, av_rescale_q(std::max<std::int64_t>(startMs, 0), AVRational{1, 1000}, tb),
                    AVSEEK_FLAG_BACKWARD) < 0)
    return false;
  // Without the flush, frames queued from before the seek would come out first.
  avcodec_flush_buffers(d.codec);
  d.haveNext = d.haveShown = d.draining = d.ended = false;
  d.nextMs = d.shownMs = 0;
  return true;
}

bool VideoReader::DecodeNext() {
  State& d = *s_;
  const AVRational tb = d.format->streams[d.stream]->time_base;
  for (;;) {
    const int got = avcodec_receive_frame(d.codec, d.next);
    if (got == 0) {
      const std::int64_t pts = d.next->best_effort_timestamp;
      // A frame without a timestamp is placed 1 ms after the shown one, so it is still taken in
      // order.
      d.nextMs = pts == AV_NOPTS_VALUE ? d.shownMs + 1 : av_rescale_q(pts, tb, AVRational{1, 1000});
      d.haveNext = true;
      return true;
    }
    // Any error other than EAGAIN ends the video, and so does EAGAIN once draining, since no
    // packet is left to send.
    if (got != AVERROR(EAGAIN) || d.draining) {
      d.ended = true;
      return false;
    }
    if (av_read_frame(d.format, d.packet) < 0) {
      // The null packet puts the decoder into draining, so it releases the frames it still holds.
      avcodec_send_packet(d.codec, nullptr);
      d.draining = true;
      continue;
    }
    if (d.packet->stream_index == d.stream) avcodec_send_packet(d.codec, d.packet);
    av_packet_unref(d.packet);
  }
}

bool VideoReader::Advance(double timeMs, bool* changed) {
  State& d = *s_;
  bool moved = false;
  // Take every picture that starts by then; the first one is taken in any case.
  while ((d.haveNext || (!d.ended && DecodeNext())) && (d.nextMs <= timeMs + 1 || !d.haveShown)) {
    av_frame_unref(d.shown);
    av_frame_move_ref(d.shown, d.next);
    d.shownMs = d.nextMs;
    d.haveShown = true;
    d.haveNext = false;
    moved = true;
  }
  *changed = moved;
  if (!d.haveShown) return false;
  const double frameMs = frameRate_ > 0 ? 1000.0 / frameRate_ : 1000.0 / 30;
  // After the last frame the video ends once that frame's length has passed: a last frame at 1000
  // ms at 25 fps (40 ms) ends at timeMs 1039.
  if (!d.haveNext && d.ended && timeMs >= d.shownMs + frameMs - 1) return false;
  // The planes are refreshed only when the picture changed; otherwise Current keeps pointing at
  // the same frame.
  if (moved && !ShowPicture()) return false;
  return true;
}

namespace {

// BT.470BG and SMPTE 170M share the BT.601 matrix; any other space is left unknown for
// ResolveYuvColour.
int MatrixOf(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT709:
      return kYuvMatrixBT709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      return kYuvMatrixBT601;
    default:
      return kYuvMatrixUnknown;
  }
}

// libav calls full range JPEG and limited range MPEG.
int RangeOf(AVColorRange range) {
  return range == AVCOL_RANGE_JPEG ? kYuvRangeFull : range == AVCOL_RANGE_MPEG ? kYuvRangeLimited : kYuvRangeUnknown;
}

}  // namespace

bool VideoReader::ShowPicture() {
  State& d = *s_;
  const AVFrame* f = d.shown;
  const auto format = static_cast<AVPixelFormat>(f->format);
  const bool fullChroma = format == AV_PIX_FMT_YUVJ420P;
  if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P && format != AV_PIX_FMT_NV12) {
    // Any other layout (4:2:2, 10 bits, ...) is brought to 8-bit 4:2:0 once here.
    if (!d.converted || d.converted->width != f->width || d.converted->height != f->height) {
      av_frame_free(&d.converted);
      d.converted = av_frame_alloc();
      if (!d.converted) return false;
      d.converted->format = AV_PIX_FMT_YUV420P;
      d.converted->width = f->width;
      d.converted->height = f->height;
      if (av_frame_get_buffer(d.converted, 0) < 0) return false;
    }
    d.sws = sws_getCachedContext(d.sws, f->width, f->height, format, f->width, f->height, AV_PIX_FMT_YUV420P,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d.sws) return false;
    sws_scale(d.sws, f->data, f->linesize, 0, f->height, d.converted->data, d.converted->linesize);
    f = d.converted;
  }
  current_ = VideoPicture();
  current_.format = static_cast<AVPixelFormat>(f->format) == AV_PIX_FMT_NV12 ? kPixelsNV12 : kPixelsI420;
  current_.width = f->width;
  current_.height = f->height;
  for (int i = 0; i < PlaneCount(current_.format); ++i) {
    current_.planes[i] = f->data[i];
    current_.pitches[i] = f->linesize[i];
  }
  // The colour description comes from the decoded frame, because the converted frame's colour
  // fields are left at their defaults.
  const AVFrame* described = d.shown;
  current_.colour = ResolveYuvColour(MatrixOf(described->colorspace), RangeOf(described->color_range), fullChroma,
                                     f->width, f->height);
  return true;
}

}  // namespace kv::reframe
