#include "convert/core/hevc_encoder.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include "platform/log/log.h"

namespace kv {
namespace {
constexpr const char* kModule = "recording";
}

HevcEncoder::~HevcEncoder() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
}

HevcOpenResult HevcEncoder::Open(const H264EncoderConfig& config, std::unique_ptr<HevcEncoder>* encoder) {
  encoder->reset();
  if (!config.settings || config.width <= 0 || config.height <= 0 || config.width % 2 || config.height % 2)
    return HevcOpenResult::kRefused;
  const H264EncoderSettings& settings = *config.settings;
  const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
  if (!codec) return HevcOpenResult::kNoEncoder;
  std::unique_ptr<HevcEncoder> made(new (std::nothrow) HevcEncoder());
  if (!made) return HevcOpenResult::kNoMemory;
  made->context_ = avcodec_alloc_context3(codec);
  made->frame_ = av_frame_alloc();
  made->packet_ = av_packet_alloc();
  if (!made->context_ || !made->frame_ || !made->packet_) return HevcOpenResult::kNoMemory;

  AVCodecContext* c = made->context_;
  c->width = config.width;
  c->height = config.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->sample_aspect_ratio = AVRational{1, 1};
  // Timestamps are the pipeline's milliseconds.
  c->time_base = AVRational{1, 1000};
  const float rate = settings.frameRate > 0 && std::isfinite(settings.frameRate) ? settings.frameRate : 30.0f;
  c->framerate = AVRational{static_cast<int>(std::lround(rate * 1000)), 1000};
  c->gop_size = settings.keyFrameInterval > 0 ? static_cast<int>(settings.keyFrameInterval) : 30;
  c->max_b_frames = 0;
  if (settings.bitRate > 0) c->bit_rate = settings.bitRate;
  // What the pictures are: drawn in sRGB (BT.709 primaries and transfer) and brought
  // to YUV by the frame converter with the BT.601 matrix in limited range.
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = AVCOL_SPC_SMPTE170M;
  c->color_range = AVCOL_RANGE_MPEG;
  // The parameter sets go to the track's hvcC record, not into every key picture.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "fast", 0);
  av_dict_set(&options, "forced-idr", "1", 0);
  // No B-pictures: the pipeline writes each picture with one time for decoding and
  // showing. x265 runs its own pool of threads on every core.
  av_dict_set(&options, "x265-params", "log-level=error:bframes=0", 0);
  const int opened = avcodec_open2(c, codec, &options);
  av_dict_free(&options);
  if (opened < 0) {
    KV_LOG_ERROR(kModule, "the HEVC encoder refused %dx%d", config.width, config.height);
    return HevcOpenResult::kRefused;
  }
  if (c->extradata_size > 0) {
    try {
      made->parameterSets_.assign(c->extradata, c->extradata + c->extradata_size);
    } catch (const std::bad_alloc&) {
      return HevcOpenResult::kNoMemory;
    }
  }
  made->frame_->format = AV_PIX_FMT_YUV420P;
  made->frame_->width = config.width;
  made->frame_->height = config.height;
  *encoder = std::move(made);
  return HevcOpenResult::kOk;
}

bool HevcEncoder::Encode(std::uint8_t* const* planes, bool key, std::int64_t pts, HevcAccessUnit* unit) {
  unit->bytes.clear();
  if (draining_ || !planes) return false;
  // The frame points at the caller's planes: x265 copies the picture when it is given.
  const int chromaWidth = (context_->width + 1) / 2;
  frame_->data[0] = planes[0];
  frame_->data[1] = planes[1];
  frame_->data[2] = planes[2];
  frame_->linesize[0] = context_->width;
  frame_->linesize[1] = chromaWidth;
  frame_->linesize[2] = chromaWidth;
  frame_->pts = pts;
  frame_->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (avcodec_send_frame(context_, frame_) < 0) return false;
  const int received = avcodec_receive_packet(context_, packet_);
  if (received == AVERROR(EAGAIN)) return true;
  if (received < 0) return false;
  return Receive(unit);
}

bool HevcEncoder::Drain(HevcAccessUnit* unit) {
  unit->bytes.clear();
  if (!draining_) {
    draining_ = true;
    if (avcodec_send_frame(context_, nullptr) < 0) return false;
  }
  if (avcodec_receive_packet(context_, packet_) < 0) return false;
  return Receive(unit);
}

// Moves the packet just received into *unit.
bool HevcEncoder::Receive(HevcAccessUnit* unit) {
  bool ok = true;
  try {
    unit->bytes.assign(packet_->data, packet_->data + packet_->size);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  unit->pts = packet_->pts;
  unit->key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
  av_packet_unref(packet_);
  return ok;
}

}  // namespace kv
