/*
 * Carries the input's sound into the MP4 output for a time range, either by copying its packets or
 * by decoding them, cutting them to the exact sample and encoding AAC. Open picks the path by
 * asking the output format whether it can store the codec, and sets up the output stream. Take is
 * then fed each input sound packet and appends the resulting output packets to the caller's
 * vector; Flush, called once at the end, empties the decoder, the sample FIFO and the encoder. On
 * the copy path Retime shifts packets so that startUs becomes 0; on the other path Drain fills the
 * FIFO and Encode turns whole frames into packets.
 */
#include "engine/transcode/audio_track.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <algorithm>

#include "engine/transcode/transcode_result.h"
#include "platform/log/log.h"

namespace kv::transcode {
namespace {

constexpr char kLog[] = "transcode";
// Microsecond time base, used to turn packet durations into the units of the range bounds.
constexpr AVRational kMicro{1, 1000000};

}  // namespace

// The codec contexts are released by their unique_ptr deleters; only the raw FFmpeg objects are
// freed here.
AudioTrack::~AudioTrack() {
  av_packet_free(&preroll_);
  swr_free(&resampler_);
  if (fifo_) av_audio_fifo_free(fifo_);
}

TranscodeResult AudioTrack::Open(const MediaInput& input, Mp4Writer& writer) {
  input_ = &input;
  in_ = input.Audio();
  // No sound in the input: no output stream is made, so Present() is false and Take and Flush
  // return at once.
  if (!in_) return TranscodeResult::kOk;
  const AVCodecParameters* p = in_->codecpar;
  // avformat_query_codec returns 1 only when the container can store the codec; 0 or a negative
  // value for an unknown codec both lead to transcoding.
  copy_ = avformat_query_codec(writer.Format()->oformat, p->codec_id, FF_COMPLIANCE_NORMAL) == 1;
  out_ = writer.NewStream();
  if (!out_) return TranscodeResult::kNoMemory;
  if (copy_) {
    if (avcodec_parameters_copy(out_->codecpar, p) < 0) return TranscodeResult::kNoMemory;
    // A zero tag lets the MP4 muxer choose its own tag instead of keeping the source container's.
    out_->codecpar->codec_tag = 0;
    out_->time_base = in_->time_base;
    return TranscodeResult::kOk;
  }
  // MP4 cannot hold this codec: decode it and encode AAC.
  const AVCodec* decoder = avcodec_find_decoder(p->codec_id);
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!decoder || !aac) {
    KV_LOG_ERROR(kLog, "no decoder for the sound (%s) or no AAC encoder", avcodec_get_name(p->codec_id));
    return TranscodeResult::kCodecFailed;
  }
  decoder_.reset(avcodec_alloc_context3(decoder));
  encoder_.reset(avcodec_alloc_context3(aac));
  if (!decoder_ || !encoder_ || avcodec_parameters_to_context(decoder_.get(), p) < 0) return TranscodeResult::kNoMemory;
  // Packet timestamps are in the input stream's ticks, so the decoded frames' timestamps that
  // Drain passes to ToUs are in those ticks too.
  decoder_->pkt_timebase = in_->time_base;
  if (avcodec_open2(decoder_.get(), decoder, nullptr) < 0) return TranscodeResult::kCodecFailed;
  AVCodecContext* e = encoder_.get();
  e->sample_fmt = AV_SAMPLE_FMT_FLTP;
  // The source rate is kept, so the resampler only changes sample format and layout; 48000 is used
  // only when the rate is unknown.
  e->sample_rate = p->sample_rate > 0 ? p->sample_rate : 48000;
  if (p->ch_layout.nb_channels > 0 && p->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_copy(&e->ch_layout, &p->ch_layout);
  } else {
    // For an unordered or empty layout, the default layout for the channel count clamped to 1..8:
    // 0 channels give mono, 10 give the 8-channel default.
    av_channel_layout_default(&e->ch_layout, std::clamp(p->ch_layout.nb_channels, 1, 8));
  }
  // 64 kb/s per channel, counting at most six: stereo gets 128000, and both 5.1 and 7.1 get
  // 384000.
  e->bit_rate = 64000LL * std::min(e->ch_layout.nb_channels, 6);
  // One tick per sample, so the frame pts that Drain sets from samplesOut_ is a sample count.
  e->time_base = AVRational{1, e->sample_rate};
  // MP4 keeps the AAC setup in the stream's extradata, which is copied to the output parameters
  // once the encoder is open.
  e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(e, aac, nullptr) < 0) return TranscodeResult::kCodecFailed;
  if (avcodec_parameters_from_context(out_->codecpar, e) < 0) return TranscodeResult::kNoMemory;
  out_->time_base = e->time_base;
  fifo_ = av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, 4096);
  return fifo_ ? TranscodeResult::kOk : TranscodeResult::kNoMemory;
}

TranscodeResult AudioTrack::Take(AVPacket* packet, std::int64_t startUs, std::int64_t endUs,
                                  std::vector<AVPacket*>* out) {
  // Once the range end has been passed (ended_), every later packet is ignored.
  if (!out_ || ended_) return TranscodeResult::kOk;
  // Kept for Drain, which also runs from Flush without being given the range.
  startUs_ = startUs;
  endUs_ = endUs;
  // Each missing timestamp is filled from the other; a packet with neither cannot be placed in the
  // range and is dropped.
  if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts;
  if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
  if (packet->pts == AV_NOPTS_VALUE) return TranscodeResult::kOk;
  const std::int64_t pts = input_->ToUs(packet->pts, in_);
  if (copy_) {
    const std::int64_t duration = av_rescale_q(packet->duration, in_->time_base, kMicro);
    // Packets are assumed to come in time order, so the first one at or after endUs ends the copy.
    if (pts >= endUs) {
      ended_ = true;
      return TranscodeResult::kOk;
    }
    // Example: start 1,000,000 µs, a packet at 950,000 µs lasting 21,333 µs ends at 971,333,
    // wholly before the start, so it replaces the held preroll packet.
    if (pts + duration <= startUs) {
      // The last packet before the range is kept back: a decoder needs it to start
      // the first one cleanly (AAC overlaps each frame with the one before).
      av_packet_free(&preroll_);
      preroll_ = av_packet_clone(packet);
      return TranscodeResult::kOk;
    }
    // A clone, because the caller keeps and reuses its packet.
    AVPacket* p = av_packet_clone(packet);
    if (!p) return TranscodeResult::kNoMemory;
    // The held packet goes out once, just ahead of the first packet in the range, and ends up with
    // a negative time after Retime.
    if (preroll_) {
      AVPacket* first = preroll_;
      preroll_ = nullptr;
      Retime(first, startUs);
      out->push_back(first);
    }
    Retime(p, startUs);
    out->push_back(p);
    return TranscodeResult::kOk;
  }
  // Decoder path: frames come out through Drain, possibly several packets later.
  if (avcodec_send_packet(decoder_.get(), packet) < 0) return TranscodeResult::kOk;  // a damaged packet is skipped
  return Drain(out, false);
}

// The input's time at startUs becomes 0; packets that start earlier keep their
// negative time (the muxer writes an edit list so that players skip it).
void AudioTrack::Retime(AVPacket* p, std::int64_t startUs) const {
  // Subtracting in input ticks before rescaling makes a packet at startUs land on exactly 0 in the
  // output.
  const std::int64_t origin = input_->FromUs(startUs, in_);
  p->pts = av_rescale_q(p->pts - origin, in_->time_base, out_->time_base);
  p->dts = av_rescale_q(p->dts - origin, in_->time_base, out_->time_base);
  p->duration = av_rescale_q(p->duration, in_->time_base, out_->time_base);
  p->stream_index = out_->index;
  // The byte position in the input means nothing in the output file.
  p->pos = -1;
}

// Decoded frames cut to the range, converted and queued for the encoder.
TranscodeResult AudioTrack::Drain(std::vector<AVPacket*>* out, bool final) {
  // One frame is reused for every receive and unreferenced at the end of each pass.
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!frame) return TranscodeResult::kNoMemory;
  AVCodecContext* e = encoder_.get();
  for (;;) {
    const int r = avcodec_receive_frame(decoder_.get(), frame.get());
    // EAGAIN means the decoder wants more packets, and EOF follows the flush from Flush; both go
    // on to encode what the FIFO holds.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) return TranscodeResult::kOk;
    // The resampler is built once, from the first decoded frame's layout, format and rate, and
    // converts to the encoder's.
    if (!resampler_ &&
        swr_alloc_set_opts2(&resampler_, &e->ch_layout, e->sample_fmt, e->sample_rate, &frame->ch_layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0)
      return TranscodeResult::kNoMemory;
    if (!swr_is_initialized(resampler_) && swr_init(resampler_) < 0) return TranscodeResult::kCodecFailed;
    // The frame's samples inside [startUs, endUs), at the encoder's rate.
    const std::int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    // A frame without a timestamp is taken to start at the range start, so nothing is trimmed from
    // its front.
    const std::int64_t t = ts == AV_NOPTS_VALUE ? startUs_ : input_->ToUs(ts, in_);
    std::int64_t skip = 0, keep = frame->nb_samples;
    // Samples before the start: a frame at 990,000 µs with a start of 1,000,000 µs at 48 kHz skips
    // 10,000 × 48000 / 1,000,000 = 480 samples.
    if (t < startUs_) skip = av_rescale(startUs_ - t, frame->sample_rate, 1000000);
    // Samples before the end: a frame at 4,990,000 µs with an end of 5,000,000 µs at 48 kHz keeps
    // 480 of its 1024 samples; INT64_MAX means no end.
    if (endUs_ != INT64_MAX) keep = std::min<std::int64_t>(keep, av_rescale(endUs_ - t, frame->sample_rate, 1000000));
    // Only a frame that starts at or after the end marks the end; a frame that is cut only at its
    // front does not.
    if (keep <= 0 && t >= startUs_) ended_ = true;
    // Samples [skip, keep) are converted; a frame wholly outside the range gives nothing.
    if (keep > skip) {
      const int count = static_cast<int>(keep - skip);
      const std::uint8_t* in[AV_NUM_DATA_POINTERS];
      const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
      const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
      // The inputs start skip samples later: in a planar format each channel's plane moves by skip
      // × bytes; in a packed format the single plane moves by skip × bytes × channels. Unused
      // pointers are null.
      for (int c = 0; c < AV_NUM_DATA_POINTERS; ++c)
        in[c] = frame->extended_data && c < (planar ? frame->ch_layout.nb_channels : 1)
                    ? frame->extended_data[c] + skip * bytes * (planar ? 1 : frame->ch_layout.nb_channels)
                    : nullptr;
      // An upper bound on the output for count input samples plus what the resampler already
      // holds.
      const int room = swr_get_out_samples(resampler_, count);
      std::uint8_t** converted = nullptr;
      if (av_samples_alloc_array_and_samples(&converted, nullptr, e->ch_layout.nb_channels, room, e->sample_fmt, 0) < 0)
        return TranscodeResult::kNoMemory;
      const int got = swr_convert(resampler_, converted, room, in, count);
      // A negative result from swr_convert (a failure) writes nothing to the FIFO.
      if (got > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted), got);
      av_freep(&converted[0]);
      av_freep(&converted);
    }
    av_frame_unref(frame.get());
  }
  // Whole encoder frames from the buffer; at the end the rest as a short one.
  while (av_audio_fifo_size(fifo_) >= e->frame_size || (final && av_audio_fifo_size(fifo_) > 0)) {
    std::unique_ptr<AVFrame, FrameFree> chunk(av_frame_alloc());
    if (!chunk) return TranscodeResult::kNoMemory;
    chunk->nb_samples = std::min(av_audio_fifo_size(fifo_), e->frame_size);
    chunk->format = e->sample_fmt;
    chunk->sample_rate = e->sample_rate;
    av_channel_layout_copy(&chunk->ch_layout, &e->ch_layout);
    if (av_frame_get_buffer(chunk.get(), 0) < 0) return TranscodeResult::kNoMemory;
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(chunk->data), chunk->nb_samples);
    // Timestamps count the samples sent: 0, 1024, 2048 and so on, continuous from the range start.
    chunk->pts = samplesOut_;
    samplesOut_ += chunk->nb_samples;
    const TranscodeResult r = Encode(chunk.get(), out);
    if (r != TranscodeResult::kOk) return r;
  }
  return TranscodeResult::kOk;
}

// A null frame puts the encoder into draining; every packet it has ready is then collected and
// moved from the encoder's time base to the output stream's.
TranscodeResult AudioTrack::Encode(AVFrame* frame, std::vector<AVPacket*>* out) {
  if (avcodec_send_frame(encoder_.get(), frame) < 0) return TranscodeResult::kCodecFailed;
  for (;;) {
    AVPacket* p = av_packet_alloc();
    if (!p) return TranscodeResult::kNoMemory;
    const int r = avcodec_receive_packet(encoder_.get(), p);
    if (r < 0) {
      av_packet_free(&p);
      // EAGAIN means the encoder wants another frame, and EOF means it has been drained; both are
      // normal ends of the loop.
      return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? TranscodeResult::kOk : TranscodeResult::kCodecFailed;
    }
    av_packet_rescale_ts(p, encoder_->time_base, out_->time_base);
    p->stream_index = out_->index;
    out->push_back(p);
  }
}

// The decoder is drained first, then the FIFO's rest goes out as a short frame, and only then is
// the encoder flushed, since a flushed encoder takes no more frames.
TranscodeResult AudioTrack::Flush(std::vector<AVPacket*>* out) {
  if (!out_ || copy_) return TranscodeResult::kOk;
  // A null packet puts the decoder into draining, so Drain receives its last frames and then EOF.
  avcodec_send_packet(decoder_.get(), nullptr);
  const TranscodeResult r = Drain(out, true);
  if (r != TranscodeResult::kOk) return r;
  return Encode(nullptr, out);
}

}  // namespace kv::transcode
