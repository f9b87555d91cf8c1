/*
 * Builds an MP4 with FFmpeg. Output owns every FFmpeg object and frees it in its destructor, so
 * each early return of an error string also cleans up. EncodeVideo sets up the muxer, the x264
 * encoder and, if asked, an AAC encoder. Then it opens the file and writes the header. For each
 * frame it draws a picture through the caller, converts it from BGRA to YUV 4:2:0 and passes it to
 * Drain, interleaving audio up to that frame's end time. Last it flushes both encoders and writes
 * the trailer.
 */
#include "tools/samplegen/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>

namespace kv::samplegen {
namespace {

struct Output {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* audioFrame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  // The free functions take pointers to the pointers and tolerate nulls, so a partly built Output
  // is freed correctly. The file is closed only if avio_open set pb.
  ~Output() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&audioFrame);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

// Turns an FFmpeg error code into "what: text" through av_strerror.
std::string AvError(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

// Sends one frame (or null to flush) and writes every packet that comes out.
int Drain(Output& out, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  int r = avcodec_send_frame(codec, frame);
  if (r < 0) return r;
  for (;;) {
    r = avcodec_receive_packet(codec, out.packet);
    // EAGAIN means the encoder wants more input, and EOF means a flush has finished; both end the
    // drain normally.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
    if (r < 0) return r;
    // Packets come out in the encoder's time base (1/fps or 1/48000) and must be rescaled to the
    // stream's, which the muxer may change in avformat_write_header.
    av_packet_rescale_ts(out.packet, codec->time_base, stream->time_base);
    out.packet->stream_index = stream->index;
    r = av_interleaved_write_frame(out.format, out.packet);
    if (r < 0) return r;
  }
}

}  // namespace

std::string EncodeVideo(const std::string& path, const VideoSettings& s,
                        const std::function<QImage(int, double)>& drawFrame) {
  // The encoders' statistics are of no interest when making samples.
  if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
  // Every error names the file it was about.
  auto Error = [&path](const char* what, int code) { return path + ": " + AvError(what, code); };
  Output out;
  int r = avformat_alloc_output_context2(&out.format, nullptr, "mp4", path.c_str());
  if (r < 0 || !out.format) return Error("cannot create the MP4 muxer", r);
  // Bit-exact mode keeps build-dependent details out of the muxed file.
  out.format->flags |= AVFMT_FLAG_BITEXACT;

  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  if (!h264) return "the H.264 encoder (libx264) is missing";
  out.videoStream = avformat_new_stream(out.format, nullptr);
  out.video = avcodec_alloc_context3(h264);
  out.video->width = s.width;
  out.video->height = s.height;
  out.video->pix_fmt = AV_PIX_FMT_YUV420P;
  // With a time base of 1/fps the frame index serves as pts. A GOP of fps frames puts a keyframe
  // every second.
  out.video->time_base = AVRational{1, s.fps};
  out.video->framerate = AVRational{s.fps, 1};
  out.video->gop_size = s.fps;
  // The scaler below converts with its default, BT.601 in limited range; the stream
  // says so, so that players convert the pictures back with the same matrix (unless
  // a test wants a stream that says nothing).
  if (s.describeColour) {
    out.video->colorspace = AVCOL_SPC_SMPTE170M;
    out.video->color_range = AVCOL_RANGE_MPEG;
    out.video->color_primaries = AVCOL_PRI_SMPTE170M;
    out.video->color_trc = AVCOL_TRC_SMPTE170M;
  }
  // Containers flagged for a global header need the codec headers in extradata rather than in the
  // stream.
  if (out.format->oformat->flags & AVFMT_GLOBALHEADER) out.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(out.video->priv_data, "preset", "veryfast", 0);
  // av_opt_set takes text, so crf 26 is passed as "26".
  av_opt_set(out.video->priv_data, "crf", std::to_string(s.crf).c_str(), 0);
  if ((r = avcodec_open2(out.video, h264, nullptr)) < 0) return Error("cannot open the H.264 encoder", r);
  avcodec_parameters_from_context(out.videoStream->codecpar, out.video);
  out.videoStream->time_base = out.video->time_base;

  if (s.audio) {
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return "the AAC encoder is missing";
    out.audioStream = avformat_new_stream(out.format, nullptr);
    out.audio = avcodec_alloc_context3(aac);
    out.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    out.audio->sample_rate = 48000;
    av_channel_layout_default(&out.audio->ch_layout, 2);
    out.audio->bit_rate = 96000;
    out.audio->time_base = AVRational{1, 48000};
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER) out.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((r = avcodec_open2(out.audio, aac, nullptr)) < 0) return Error("cannot open the AAC encoder", r);
    avcodec_parameters_from_context(out.audioStream->codecpar, out.audio);
    out.audioStream->time_base = out.audio->time_base;
    out.audioFrame = av_frame_alloc();
    out.audioFrame->format = AV_SAMPLE_FMT_FLTP;
    out.audioFrame->sample_rate = 48000;
    // The AAC encoder takes exactly frame_size samples per frame, so each audio frame is that
    // long.
    out.audioFrame->nb_samples = out.audio->frame_size;
    av_channel_layout_copy(&out.audioFrame->ch_layout, &out.audio->ch_layout);
    if (av_frame_get_buffer(out.audioFrame, 0) < 0) return "out of memory";
  }

  if ((r = avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
    return Error("cannot create the file", r);
  if ((r = avformat_write_header(out.format, nullptr)) < 0) return Error("cannot write the header", r);

  out.frame = av_frame_alloc();
  out.frame->format = AV_PIX_FMT_YUV420P;
  out.frame->width = s.width;
  out.frame->height = s.height;
  out.packet = av_packet_alloc();
  if (av_frame_get_buffer(out.frame, 0) < 0 || !out.packet) return "out of memory";
  out.scaler = sws_getContext(s.width, s.height, AV_PIX_FMT_BGRA, s.width, s.height,
                              AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!out.scaler) return "cannot set up the colour conversion";

  // 3.0 s at 30 fps gives 90 frames; the index runs 0..89 and the time argument is i / fps.
  const int frames = static_cast<int>(std::lround(s.seconds * s.fps));
  int64_t audioSamples = 0;
  for (int i = 0; i < frames; ++i) {
    // Format_RGB32 lies in memory as B, G, R, A on little-endian machines, matching the scaler's
    // AV_PIX_FMT_BGRA input.
    QImage image = drawFrame(i, static_cast<double>(i) / s.fps)
                       .convertToFormat(QImage::Format_RGB32);
    if (image.width() != s.width || image.height() != s.height) return "a frame has the wrong size";
    // The encoder may still hold a reference to the previous frame's buffer. If so, this gives the
    // frame a fresh one before it is overwritten.
    av_frame_make_writable(out.frame);
    const uint8_t* src[1] = {image.constBits()};
    const int stride[1] = {static_cast<int>(image.bytesPerLine())};
    sws_scale(out.scaler, src, stride, 0, s.height, out.frame->data, out.frame->linesize);
    out.frame->pts = i;
    if ((r = Drain(out, out.video, out.videoStream, out.frame)) < 0) return Error("video encoding failed", r);

    // Audio up to the end of this frame: a 440 Hz tone on both channels.
    while (out.audio && audioSamples < static_cast<int64_t>((i + 1) * 48000LL / s.fps)) {
      av_frame_make_writable(out.audioFrame);
      for (int ch = 0; ch < 2; ++ch) {
        float* samples = reinterpret_cast<float*>(out.audioFrame->data[ch]);
        for (int n = 0; n < out.audioFrame->nb_samples; ++n)
          samples[n] = (s.audioTicks && (audioSamples + n) % 48000 >= 2400)
                           ? 0.0f
                           : 0.2f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (audioSamples + n) / 48000.0));
      }
      out.audioFrame->pts = audioSamples;
      audioSamples += out.audioFrame->nb_samples;
      if ((r = Drain(out, out.audio, out.audioStream, out.audioFrame)) < 0) return Error("audio encoding failed", r);
    }
  }
  // A null frame puts each encoder into flush mode, and Drain writes the packets still buffered.
  if ((r = Drain(out, out.video, out.videoStream, nullptr)) < 0) return Error("video encoding failed", r);
  if (out.audio && (r = Drain(out, out.audio, out.audioStream, nullptr)) < 0)
    return Error("audio encoding failed", r);
  if ((r = av_write_trailer(out.format)) < 0) return Error("cannot finish the file", r);
  return std::string();
}

}  // namespace kv::samplegen
