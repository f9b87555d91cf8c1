/*
 * Decodes the video picture shown at a given time into BGRA pixels with FFmpeg. The file is opened
 * and its best video stream found, and a time past a known duration is refused before decoding
 * starts. The reader seeks backward to a point at or before the time. Packets of that stream are
 * then fed to the decoder, and each received picture is converted, until one has a timestamp at or
 * after the target. Decoder holds the FFmpeg objects so that every return path frees them.
 */
#include "tools/kavoro360_view/video_frame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace kv::cli {
namespace {

// The free calls accept null pointers, so destruction works at whatever stage decoding stopped.
struct Decoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~Decoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

// Only the pixel format changes, not the size. The result is one packed plane with a stride of
// width*4, so a 1920x1080 picture takes 8,294,400 bytes. A new scaler context is made and freed on
// each call.
std::string Convert(const AVFrame* src, VideoFrame* out) {
  SwsContext* sws = sws_getContext(src->width, src->height, static_cast<AVPixelFormat>(src->format), src->width,
                                   src->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws) return "cannot convert the picture";
  out->width = src->width;
  out->height = src->height;
  out->bgra.assign(static_cast<size_t>(src->width) * src->height * 4, 0);
  uint8_t* planes[4] = {out->bgra.data(), nullptr, nullptr, nullptr};
  int strides[4] = {src->width * 4, 0, 0, 0};
  sws_scale(sws, src->data, src->linesize, 0, src->height, planes, strides);
  sws_freeContext(sws);
  return std::string();
}

}  // namespace

std::string DecodeVideoFrame(const std::string& path, long long timeMs, VideoFrame* out) {
  Decoder d;
  if (avformat_open_input(&d.format, path.c_str(), nullptr, nullptr) < 0) return "cannot open " + path;
  if (avformat_find_stream_info(d.format, nullptr) < 0) return "cannot read the streams of " + path;
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) return path + " has no video stream that can be decoded";
  // The duration is in AV_TIME_BASE units (microseconds): 12,345,678 / 1000 gives 12,345 ms.
  if (d.format->duration > 0) out->durationMs = d.format->duration / (AV_TIME_BASE / 1000);
  if (out->durationMs > 0 && timeMs > out->durationMs) {
    out->timePastEnd = true;
    return "--time " + std::to_string(timeMs) + " lies past the end of the file (" + std::to_string(out->durationMs) +
           " ms)";
  }
  d.codec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(d.codec, d.format->streams[stream]->codecpar);
  if (avcodec_open2(d.codec, codec, nullptr) < 0) return "cannot open the video decoder";
  const AVRational tb = d.format->streams[stream]->time_base;
  // The time is moved into the stream's time base. For example, with a time base of 1/90000, 2500
  // ms becomes 225000.
  const int64_t target = av_rescale_q(timeMs, AVRational{1, 1000}, tb);
  // With AVSEEK_FLAG_BACKWARD, decoding resumes at or before the target and then walks forward to
  // it. At time 0 there is no seek.
  if (timeMs > 0) av_seek_frame(d.format, stream, target, AVSEEK_FLAG_BACKWARD);
  d.frame = av_frame_alloc();
  d.packet = av_packet_alloc();
  bool have = false;
  std::string error;
  auto take = [&]() {
    // Keep the latest picture; stop at the first one at or after the time.
    while (avcodec_receive_frame(d.codec, d.frame) == 0) {
      error = Convert(d.frame, out);
      have = error.empty();
      const int64_t pts = d.frame->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE || pts >= target) return true;
    }
    return false;
  };
  // Packets of other streams are unreferenced without being decoded.
  while (av_read_frame(d.format, d.packet) >= 0) {
    const bool ours = d.packet->stream_index == stream;
    if (ours) avcodec_send_packet(d.codec, d.packet);
    av_packet_unref(d.packet);
    if (ours && take()) return error;
  }
  // A null packet drains the decoder. If no picture reached the target, the last one converted is
  // kept.
  avcodec_send_packet(d.codec, nullptr);
  take();
  if (!have) return error.empty() ? "no picture could be decoded from " + path : error;
  return std::string();
}

}  // namespace kv::cli
