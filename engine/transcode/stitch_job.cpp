// A stitch job: decode the camera video, remap every frame from its fisheye circles
// (two, or one for a single-fisheye camera) to an equirectangular picture, encode it with x264, and write it with the
// sound into an MP4. The stages overlap, so that a 4K job holds only a handful of
// pictures at any time:
//   the decoder's threads  decode the next frames (frame threading) while
//   the job's own thread   reads the input, picks the frames of the range and the
//                          output rate, remaps each picked frame (its rows shared out
//                          on the cores; the maps were built on a helper thread while
//                          the first frames decoded) and reports progress;
//   the encode thread      takes the remapped pictures through a short queue, encodes
//                          them with x264 (its own threads) and writes video and
//                          sound into the MP4.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "calib/calibration.h"
#include "calib/photo_stitcher.h"
#include "calib/record_scaling.h"
#include "calib/single_fisheye_stitch.h"
#include "calib/stitch_plan.h"
#include "engine/transcode/audio_track.h"
#include "engine/transcode/bounded_queue.h"
#include "engine/transcode/colour_description.h"
#include "engine/transcode/job_parts.h"
#include "engine/transcode/lens_match_sampler.h"
#include "engine/transcode/media_input.h"
#include "engine/transcode/mp4_writer.h"
#include "engine/transcode/transcode_result.h"
#include "platform/log/log.h"

namespace kv::transcode {
namespace {

constexpr char kLog[] = "transcode";
constexpr auto kWait = std::chrono::milliseconds(40);
// After a stop the job waits this long for the encoder to come out of x264; a 4K
// picture at a slow preset can take longer, and is then left to finish on its own.
constexpr auto kStopGrace = std::chrono::milliseconds(200);
constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kToleranceUs = 500;  // times given in milliseconds meet frame times within this
constexpr AVRational kMicro{1, 1000000};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// A picture on its way to the encoder: shown `repeat` times from `pts` on (in the
// encoder's time base; with an output rate each repeat is one tick).
struct Picture {
  FramePtr frame;
  std::int64_t pts = 0;
  int repeat = 1;
};

struct StitcherFree {
  void operator()(Stitcher* s) const { DestroyStitcher(s); }
};
struct PlanFree {
  void operator()(StitchPlan* p) const { DestroyStitchPlan(p); }
};
struct PoolFree {
  void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};

// Frames of one size and format from a buffer pool: the pictures a job keeps in
// flight come back to the pool when their last reference goes.
class FramePool {
 public:
  bool Init(int width, int height, AVPixelFormat format) {
    width_ = width;
    height_ = height;
    format_ = format;
    const int size = av_image_get_buffer_size(format, width, height, 64);
    if (size <= 0) return false;
    av_image_fill_linesizes(linesizes_, format, FFALIGN(width, 64));
    pool_.reset(av_buffer_pool_init(static_cast<std::size_t>(size) + 64, nullptr));
    return pool_ != nullptr;
  }
  FramePtr Get() {
    FramePtr f(av_frame_alloc());
    if (!f) return f;
    f->buf[0] = av_buffer_pool_get(pool_.get());
    if (!f->buf[0]) return FramePtr();
    f->width = width_;
    f->height = height_;
    f->format = format_;
    std::uint8_t* data[4] = {};
    if (av_image_fill_pointers(data, format_, height_, f->buf[0]->data, linesizes_) < 0) return FramePtr();
    for (int i = 0; i < 4; ++i) {
      f->data[i] = data[i];
      f->linesize[i] = linesizes_[i];
    }
    return f;
  }

 private:
  std::unique_ptr<AVBufferPool, PoolFree> pool_;
  int width_ = 0, height_ = 0;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int linesizes_[4] = {};
};

class StitchJob : public std::enable_shared_from_this<StitchJob> {
 public:
  explicit StitchJob(JobContext& context) : c_(context), r_(context.request) {}
  ~StitchJob() { StopThreads(); }

  TranscodeResult Run() {
    TranscodeResult result = Prepare();
    if (result != TranscodeResult::kOk) {
      if (writerCreated_) writer_.Abandon(true);
      return result;
    }
    // The encode thread shares the job: after a stop it may still be inside x264 when
    // the job returns, and then frees everything itself when it comes out.
    encodeThread_ = std::thread([self = shared_from_this()] { self->EncodeLoop(); });
    result = ReadLoop();
    if (result != TranscodeResult::kOk) Fail(result);
    stitched_.Close();
    // Wait for the encoder, still reporting and watching for a stop.
    for (;;) {
      if (WaitEncoded(kWait)) break;
      if (c_.Stopped()) {
        Fail(TranscodeResult::kStopped);
        if (!WaitEncoded(kStopGrace)) {
          encodeThread_.detach();  // it finishes the picture in hand, closes the file, and goes
          return TranscodeResult::kStopped;
        }
        break;
      }
      ReportProgress();
    }
    StopThreads();
    result = failure_.load();
    if (result == TranscodeResult::kOk) result = writer_.Finish(SphericalXmlBox({}));
    if (result == TranscodeResult::kOk && c_.Stopped()) result = TranscodeResult::kStopped;
    if (result != TranscodeResult::kOk) {
      writer_.Abandon(result != TranscodeResult::kStopped);
      return result;
    }
    c_.stats->durationMs = writtenUs_.load() / 1000;
    c_.stats->frames = framesEncoded_.load();
    c_.Done();
    return TranscodeResult::kOk;
  }

 private:
  // ---- setting up -------------------------------------------------------------

  TranscodeResult Prepare() {
    TranscodeResult result = input_.Open(r_.input);
    if (result != TranscodeResult::kOk) return result;
    c_.stats->inputs = 1;
    CameraRecord record;
    const bool read = ReadCameraRecord(r_.input.c_str(), &record) == 0;
    if (read && record.cameraType == 2 && record.hasDouble && DoubleRecordUsable(record.dual)) {
      record_ = record.dual;
    } else if (read && record.cameraType == 1 && record.hasSingle && SingleRecordUsable(record.single)) {
      single_ = true;
      singleRecord_ = record.single;
    } else {
      KV_LOG_ERROR(kLog, "%s carries no usable camera record: nothing to stitch", r_.input.c_str());
      return TranscodeResult::kNotCamera;
    }
    rotation_ = c_.rotation;
    startUs_ = r_.hasStart ? r_.startUs : 0;
    endUs_ = r_.hasLength ? startUs_ + r_.lengthUs : kNoEnd;
    const std::int64_t length = input_.DurationUs();
    if (length > 0 && startUs_ >= length) {
      KV_LOG_ERROR(kLog, "the range starts at %.3f s, past the end of %s (%.3f s)", startUs_ / 1e6, r_.input.c_str(),
                   length / 1e6);
      return TranscodeResult::kEmptyRange;
    }
    expectedUs_ = std::max<std::int64_t>(1, (length > 0 ? std::min(endUs_, length) : std::min(endUs_, startUs_ + 1000000)) - startUs_);

    // The output picture: a 2:1 source keeps its size, any other becomes as wide as
    // its longer side and half as high (a multiple of 4 wide, so both halves are even).
    const AVCodecParameters* p = input_.Video()->codecpar;
    sourceWidth_ = p->width;
    sourceHeight_ = p->height;
    outWidth_ = std::max(p->width, p->height) & ~3;
    outHeight_ = outWidth_ / 2;
    if (outHeight_ < 2) return TranscodeResult::kInputUnreadable;
    c_.stats->width = outWidth_;
    c_.stats->height = outHeight_;

    // The maps are built on a helper thread while the output is set up and the first
    // frames decode.
    mapBuilder_ = std::thread([this] {
      if (single_) {
        // One lens: its circle scaled as the player's grid scales it for videos.
        singleReady_ = BuildSingleFisheyeMap(ScaleSingleRecordForVideo(singleRecord_, sourceWidth_, sourceHeight_),
                                             sourceWidth_, sourceHeight_, outWidth_, outHeight_, rotation_, &singleMap_,
                                             r_.turn);
        return;
      }
      const bool highModel = record_.lLensModel >= 300;  // as the player's grids take the record
      // The maps in the compact form the pictures are remapped with; the maps
      // themselves are not kept.
      std::unique_ptr<Stitcher, StitcherFree> stitcher(CreateStitcher(
          &record_, sourceWidth_, sourceHeight_, outWidth_, outHeight_, kStitchFormatI420, rotation_, highModel,
          r_.turn));
      plan_.reset(CreateStitchPlan(stitcher.get()));
      // The lenses' match from frames spread over the range, read with a decoder of
      // its own while the job's decodes the first frames.
      if (stitcher && r_.matchLenses) lensMatches_.Sample(r_.input, stitcher->overlap, startUs_, endUs_);
    });
    if ((result = OpenDecoder()) != TranscodeResult::kOk) return result;
    if ((result = OpenEncoder()) != TranscodeResult::kOk) return result;
    if (!pool_.Init(outWidth_, outHeight_, AV_PIX_FMT_YUV420P)) return TranscodeResult::kNoMemory;

    // Room for the movie box: the frames (at the output rate, or the input's with a
    // margin) and sound packets the range can hold.
    const double fps = rateGiven_ ? av_q2d(encoder_->framerate) : std::max(1.0, av_q2d(input_.Video()->avg_frame_rate)) * 1.5;
    const double seconds = static_cast<double>(expectedUs_) / 1e6;
    std::int64_t samples = static_cast<std::int64_t>(seconds * fps) + 16;
    if (input_.Audio()) samples += static_cast<std::int64_t>(seconds * 100) + 16;
    result = writer_.Create(r_.output, {r_.input}, Mp4Writer::ReserveFor(samples));
    if (result != TranscodeResult::kOk) return result;
    writerCreated_ = true;
    c_.stats->outputCreated = true;
    outVideo_ = writer_.NewStream();
    if (!outVideo_ || avcodec_parameters_from_context(outVideo_->codecpar, encoder_.get()) < 0 ||
        !writer_.MarkSpherical(outVideo_, nullptr, 0, nullptr, 0))
      return TranscodeResult::kNoMemory;
    outVideo_->codecpar->codec_tag = Mp4Writer::SampleEntryTag(outVideo_->codecpar->codec_id);
    outVideo_->time_base = encoder_->time_base;
    outVideo_->avg_frame_rate = encoder_->framerate;
    if ((result = audio_.Open(input_, writer_)) != TranscodeResult::kOk) return result;
    return writer_.Start();
  }

  TranscodeResult OpenDecoder() {
    AVStream* s = input_.Video();
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (!codec) {
      KV_LOG_ERROR(kLog, "no decoder for the video of %s (%s)", r_.input.c_str(), avcodec_get_name(s->codecpar->codec_id));
      return TranscodeResult::kCodecFailed;
    }
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), s->codecpar) < 0) return TranscodeResult::kNoMemory;
    decoder_->pkt_timebase = s->time_base;
    decoder_->thread_count = UsableCores();
    decoder_->thread_type = FF_THREAD_FRAME;
    if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) {
      KV_LOG_ERROR(kLog, "cannot open the video decoder for %s", r_.input.c_str());
      return TranscodeResult::kCodecFailed;
    }
    return TranscodeResult::kOk;
  }

  TranscodeResult OpenEncoder() {
    const bool hevc = r_.codec == VideoCodec::kHevc;
    const char* codecName = CodecName(r_.codec);
    if (!SizeEncodable(outWidth_, outHeight_)) {
      KV_LOG_ERROR(kLog, "a %dx%d picture is larger than %s takes (8192x4352 at most)", outWidth_, outHeight_,
                   codecName);
      return TranscodeResult::kBadArguments;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(EncoderName(r_.codec));
    if (!codec) {
      KV_LOG_ERROR(kLog, "the %s encoder (%s) is missing from this FFmpeg", codecName, EncoderName(r_.codec));
      return TranscodeResult::kCodecFailed;
    }
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) return TranscodeResult::kNoMemory;
    AVCodecContext* e = encoder_.get();
    const AVStream* s = input_.Video();
    AVRational inputRate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
    if (inputRate.num <= 0 || inputRate.den <= 0) inputRate = AVRational{30, 1};
    rateGiven_ = r_.rateNum > 0;
    e->width = outWidth_;
    e->height = outHeight_;
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    e->sample_aspect_ratio = AVRational{1, 1};
    e->framerate = rateGiven_ ? AVRational{r_.rateNum, r_.rateDen} : inputRate;
    e->time_base = rateGiven_ ? AVRational{r_.rateDen, r_.rateNum} : s->time_base;
    // The stitch keeps the source's YUV values, so its description (or what the
    // player assumes of a source that has none) holds for the output.
    const ColourDescription colour = DescriptionToWrite(*s->codecpar);
    e->color_range = colour.range;
    e->color_primaries = colour.primaries;
    e->color_trc = colour.transfer;
    e->colorspace = colour.matrix;
    e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (r_.bitRate > 0) e->bit_rate = r_.bitRate;
    AVDictionary* options = nullptr;
    if (!r_.preset.empty()) av_dict_set(&options, "preset", r_.preset.c_str(), 0);
    if (!r_.profile.empty()) av_dict_set(&options, "profile", r_.profile.c_str(), 0);
    if (hevc) {
      // x265 runs a pool of its own threads on every core; its reference and B-frame
      // counts are its own parameters. Its rate control looks 10 pictures ahead
      // instead of 15 (veryfast) or 20 (medium): on 4K camera video that keeps the same
      // quality at the same size and takes 12-19 % less memory, the pictures it holds
      // being most of a job's memory.
      std::string params = "log-level=error:rc-lookahead=10";
      if (r_.refs > 0) params += ":ref=" + std::to_string(r_.refs);
      if (r_.bFrames >= 0) params += ":bframes=" + std::to_string(r_.bFrames);
      av_dict_set(&options, "x265-params", params.c_str(), 0);
    } else {
      // One x264 thread per core, and its lookahead thread buffering one picture: on
      // two cores as fast as x264's own choices (one and a half threads per core, a
      // buffer of several pictures), and about 80 MB less memory for 4K pictures.
      // Neither changes what x264 decides.
      e->thread_count = UsableCores();
      if (r_.refs > 0) e->refs = r_.refs;
      if (r_.bFrames >= 0) e->max_b_frames = r_.bFrames;
      av_dict_set(&options, "x264-params", "sync-lookahead=1", 0);
    }
    const int opened = avcodec_open2(e, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
      KV_LOG_ERROR(kLog, "cannot open the %s encoder with the settings given", codecName);
      return TranscodeResult::kCodecFailed;
    }
    frameDuration_ = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(e->framerate), e->time_base));
    inputFrameUs_ = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(inputRate), kMicro));
    return TranscodeResult::kOk;
  }

  // ---- the job's thread: reading, decoding, picking -------------------------------

  TranscodeResult ReadLoop() {
    AVFormatContext* format = input_.Format();
    AVStream* video = input_.Video();
    if (startUs_ > 0 && av_seek_frame(format, video->index, input_.FromUs(startUs_, video), AVSEEK_FLAG_BACKWARD) < 0) {
      KV_LOG_ERROR(kLog, "cannot seek in %s", r_.input.c_str());
      return TranscodeResult::kInputUnreadable;
    }
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return TranscodeResult::kNoMemory;
    bool videoDone = false, audioDone = !audio_.Present();
    while (!videoDone || !audioDone) {
      if (c_.Stopped()) return TranscodeResult::kStopped;
      if (Failed()) return failure_.load();
      ReportProgress();
      const int r = av_read_frame(format, packet.get());
      if (r == AVERROR_EOF) break;
      if (r < 0) {
        KV_LOG_ERROR(kLog, "reading %s failed: it is damaged or cut short", r_.input.c_str());
        return TranscodeResult::kInputUnreadable;
      }
      if (packet->stream_index == video->index && !videoDone) {
        // A damaged packet is refused by the decoder and skipped; it picks up at the
        // next good one.
        avcodec_send_packet(decoder_.get(), packet.get());
        const TranscodeResult result = ReceiveFrames(frame.get(), &videoDone);
        if (result != TranscodeResult::kOk) return result;
      } else if (input_.Audio() && packet->stream_index == input_.Audio()->index && !audioDone) {
        const TranscodeResult result = TakeAudio(packet.get(), &audioDone);
        if (result != TranscodeResult::kOk) return result;
      }
      av_packet_unref(packet.get());
    }
    if (!videoDone) {
      avcodec_send_packet(decoder_.get(), nullptr);
      const TranscodeResult result = ReceiveFrames(frame.get(), &videoDone);
      if (result != TranscodeResult::kOk) return result;
    }
    if (!started_) {
      KV_LOG_ERROR(kLog, "%s gave no picture in the range", r_.input.c_str());
      return picturesDecoded_ ? TranscodeResult::kEmptyRange : TranscodeResult::kInputUnreadable;
    }
    TranscodeResult result = FinishRate();
    if (result == TranscodeResult::kOk) {
      std::vector<AVPacket*> rest;
      result = audio_.Flush(&rest);
      QueueAudio(&rest);
    }
    return result;
  }

  TranscodeResult ReceiveFrames(AVFrame* frame, bool* videoDone) {
    for (;;) {
      const int r = avcodec_receive_frame(decoder_.get(), frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return TranscodeResult::kOk;
      if (r < 0) return TranscodeResult::kOk;  // a damaged frame is left out
      ++picturesDecoded_;
      FramePtr taken(av_frame_alloc());
      if (!taken) return TranscodeResult::kNoMemory;
      av_frame_move_ref(taken.get(), frame);
      const TranscodeResult result = Pick(std::move(taken), videoDone);
      if (result != TranscodeResult::kOk || *videoDone) return result;
    }
  }

  // Decides what becomes of a decoded frame: before the range it waits (the last
  // one at or before the start is the first written), inside it goes on, past the
  // end it ends the video.
  TranscodeResult Pick(FramePtr frame, bool* videoDone) {
    const std::int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (ts == AV_NOPTS_VALUE) return TranscodeResult::kOk;
    const std::int64_t t = input_.ToUs(ts, input_.Video());
    if (endUs_ != kNoEnd && t >= endUs_ - kToleranceUs) {
      *videoDone = true;
      return TranscodeResult::kOk;
    }
    lastFrameEndUs_ = std::max(lastFrameEndUs_, t + inputFrameUs_);
    if (!started_) {
      if (t <= startUs_ + kToleranceUs) {
        waiting_ = std::move(frame);
        waitingUs_ = t;
        return TranscodeResult::kOk;
      }
      started_ = true;
      if (waiting_) {
        originUs_ = waitingUs_;
        origin_ = waiting_->best_effort_timestamp != AV_NOPTS_VALUE ? waiting_->best_effort_timestamp : waiting_->pts;
        const TranscodeResult result = Take(std::move(waiting_), waitingUs_);
        if (result != TranscodeResult::kOk) return result;
      } else {
        originUs_ = t;
        origin_ = ts;
      }
      const TranscodeResult result = FlushEarlyAudio();
      if (result != TranscodeResult::kOk) return result;
    }
    return Take(std::move(frame), t);
  }

  // A frame of the range: on to the stitcher with its output time. At an output
  // rate a frame is kept for the ticks until the next frame shows, and dropped when
  // there are none.
  TranscodeResult Take(FramePtr frame, std::int64_t t) {
    const std::int64_t relative = t - originUs_;
    if (!rateGiven_) {
      const std::int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
      return Send(Picture{std::move(frame), ts - origin_, 1});
    }
    TranscodeResult result = TranscodeResult::kOk;
    if (held_) result = SendTicks(relative);
    held_ = std::move(frame);
    return result;
  }

  // The held frame for every tick before `untilUs` (relative to the first frame).
  TranscodeResult SendTicks(std::int64_t untilUs) {
    std::int64_t count = 0;
    while (TickUs(nextTick_ + count) < untilUs - kToleranceUs) ++count;
    if (count == 0) {
      held_.reset();
      return TranscodeResult::kOk;
    }
    Picture p{std::move(held_), nextTick_, static_cast<int>(count)};
    nextTick_ += count;
    return Send(std::move(p));
  }

  std::int64_t TickUs(std::int64_t tick) const {
    return av_rescale_q(tick, encoder_->time_base, kMicro);
  }

  TranscodeResult FinishRate() {
    if (!rateGiven_ || !held_) return TranscodeResult::kOk;
    return SendTicks(std::min(lastFrameEndUs_, endUs_) - originUs_);
  }

  // A picked frame: remapped here, then queued for the encoder.
  TranscodeResult Send(Picture picture) {
    if (!StitcherReady()) return FailureOr(TranscodeResult::kNotCamera);
    AVFrame* source = picture.frame.get();
    if (source->width != sourceWidth_ || source->height != sourceHeight_) {
      KV_LOG_ERROR(kLog, "the picture size of %s changes mid-stream", r_.input.c_str());
      return TranscodeResult::kInputUnreadable;
    }
    FramePtr yuv;
    if (source->format != AV_PIX_FMT_YUV420P && source->format != AV_PIX_FMT_YUVJ420P) {
      // Other layouts (4:2:2, 10 bits, ...) become 8-bit 4:2:0 first.
      if (!scaler_) {
        scaler_.reset(sws_getContext(sourceWidth_, sourceHeight_, static_cast<AVPixelFormat>(source->format),
                                     sourceWidth_, sourceHeight_, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr));
        if (!scaler_ || !converted_.Init(sourceWidth_, sourceHeight_, AV_PIX_FMT_YUV420P))
          return TranscodeResult::kCodecFailed;
      }
      if (!(yuv = converted_.Get())) return TranscodeResult::kNoMemory;
      sws_scale(scaler_.get(), source->data, source->linesize, 0, sourceHeight_, yuv->data, yuv->linesize);
      source = yuv.get();
    }
    // The picture is remapped only when the queue has room for it, so that at most
    // two remapped 4K pictures exist: the encoder's and this one.
    for (;;) {
      const QueueResult q = stitched_.WaitForRoom(kWait);
      if (q == QueueResult::kOk) break;
      if (q == QueueResult::kClosed) return FailureOr(TranscodeResult::kStopped);
      if (c_.Stopped()) return TranscodeResult::kStopped;
      ReportProgress();
    }
    FramePtr out = pool_.Get();
    if (!out) return TranscodeResult::kNoMemory;
    const StitchSampling sampling = c_.highQuality ? StitchSampling::kBicubic : StitchSampling::kBilinear;
    if (single_) {
      ResampleSingleFisheye(singleMap_, PlanesOf(source), PlanesOf(out.get()));
    } else if (RunStitchPlan(plan_.get(), PlanesOf(source), PlanesOf(out.get()), sampling,
                             LensTablesAt(*picture.frame)) != StitchCode::kOk) {
      return TranscodeResult::kNoMemory;
    }
    out->color_range = picture.frame->color_range;
    Picture stitched{std::move(out), picture.pts, picture.repeat};
    picture.frame.reset();  // the decoder may have its picture back
    yuv.reset();
    for (;;) {
      const QueueResult q = stitched_.Push(stitched, kWait);
      if (q == QueueResult::kOk) return TranscodeResult::kOk;
      if (q == QueueResult::kClosed) return FailureOr(TranscodeResult::kStopped);
      if (c_.Stopped()) return TranscodeResult::kStopped;
      ReportProgress();
    }
  }

  // The lenses' tables at a frame's time, or null when they are left as they are.
  // The tables are built again only when the match has moved.
  const LensTables* LensTablesAt(const AVFrame& frame) {
    if (lensMatches_.Empty()) return nullptr;
    const std::int64_t ts = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
    const LensMatch m = lensMatches_.At(ts == AV_NOPTS_VALUE ? 0 : input_.ToUs(ts, input_.Video()));
    if (m.IsIdentity()) return nullptr;
    if (!tablesBuilt_ || m.Differs(tablesFor_)) {
      BuildLensTables(m, &lensTables_);
      tablesFor_ = m;
      tablesBuilt_ = true;
    }
    return &lensTables_;
  }

  // The stitcher the helper thread built, waited for at the first frame.
  bool StitcherReady() {
    if (mapBuilder_.joinable()) mapBuilder_.join();
    if (single_ ? !singleReady_ : !plan_) {
      KV_LOG_ERROR(kLog, "cannot build the maps for a %dx%d picture (camera record or memory)", sourceWidth_,
                   sourceHeight_);
      return false;
    }
    return true;
  }

  // ---- sound --------------------------------------------------------------------

  TranscodeResult TakeAudio(AVPacket* packet, bool* audioDone) {
    if (!started_) {
      // Kept until the first frame fixes the output's time zero.
      AVPacket* copy = av_packet_clone(packet);
      if (!copy) return TranscodeResult::kNoMemory;
      early_.push_back(copy);
      return TranscodeResult::kOk;
    }
    std::vector<AVPacket*> out;
    const TranscodeResult result = audio_.Take(packet, originUs_, endUs_, &out);
    const std::int64_t t = input_.ToUs(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts, input_.Audio());
    if (endUs_ != kNoEnd && t >= endUs_) *audioDone = true;
    QueueAudio(&out);
    return result;
  }

  TranscodeResult FlushEarlyAudio() {
    TranscodeResult result = TranscodeResult::kOk;
    for (AVPacket* p : early_) {
      std::vector<AVPacket*> out;
      if (result == TranscodeResult::kOk) result = audio_.Take(p, originUs_, endUs_, &out);
      QueueAudio(&out);
      av_packet_free(&p);
    }
    early_.clear();
    return result;
  }

  void QueueAudio(std::vector<AVPacket*>* packets) {
    std::lock_guard<std::mutex> lock(audioMutex_);
    for (AVPacket* p : *packets) audioPackets_.push_back(p);
    packets->clear();
  }

  // On the encode thread: every sound packet queued so far into the file.
  TranscodeResult WriteAudio() {
    std::deque<AVPacket*> packets;
    {
      std::lock_guard<std::mutex> lock(audioMutex_);
      packets.swap(audioPackets_);
    }
    TranscodeResult result = TranscodeResult::kOk;
    for (AVPacket* p : packets) {
      if (result == TranscodeResult::kOk) result = writer_.Write(p);
      av_packet_free(&p);
    }
    return result;
  }

  // ---- the encode thread -----------------------------------------------------------

  void EncodeLoop() {
    TranscodeResult result = TranscodeResult::kOk;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) result = TranscodeResult::kNoMemory;
    while (result == TranscodeResult::kOk) {
      Picture p;
      const QueueResult q = stitched_.Pop(&p, kWait);
      if (q == QueueResult::kTimeout) {
        result = WriteAudio();
        continue;
      }
      if (q == QueueResult::kClosed) break;
      for (int i = 0; i < p.repeat && result == TranscodeResult::kOk && !Failed(); ++i) {
        p.frame->pts = p.pts + (rateGiven_ ? i : 0);
        p.frame->pict_type = AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(encoder_.get(), p.frame.get()) < 0) {
          result = TranscodeResult::kCodecFailed;
          break;
        }
        ++framesEncoded_;
        result = DrainEncoder(packet.get());
      }
      if (Failed()) break;
    }
    // The end of the pictures: what the encoder still holds, and the rest of the sound.
    if (result == TranscodeResult::kOk && !Failed()) {
      if (avcodec_send_frame(encoder_.get(), nullptr) < 0) result = TranscodeResult::kCodecFailed;
      if (result == TranscodeResult::kOk) result = DrainEncoder(packet.get());
      if (result == TranscodeResult::kOk) result = WriteAudio();
    }
    if (result != TranscodeResult::kOk) Fail(result);
    std::lock_guard<std::mutex> lock(doneMutex_);
    encodeDone_ = true;
    doneChanged_.notify_all();
  }

  TranscodeResult DrainEncoder(AVPacket* packet) {
    for (;;) {
      const int r = avcodec_receive_packet(encoder_.get(), packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return TranscodeResult::kOk;
      if (r < 0) return TranscodeResult::kCodecFailed;
      if (packet->duration <= 0) packet->duration = frameDuration_;
      const std::int64_t end = av_rescale_q(packet->pts + packet->duration, encoder_->time_base, kMicro);
      av_packet_rescale_ts(packet, encoder_->time_base, outVideo_->time_base);
      packet->stream_index = outVideo_->index;
      TranscodeResult result = WriteAudio();
      if (result == TranscodeResult::kOk) result = writer_.Write(packet);
      av_packet_unref(packet);
      if (result != TranscodeResult::kOk) return result;
      if (end > writtenUs_.load()) writtenUs_.store(end);
    }
  }

  // ---- coordination ------------------------------------------------------------------

  void Fail(TranscodeResult code) {
    TranscodeResult none = TranscodeResult::kOk;
    failure_.compare_exchange_strong(none, code);
    stitched_.Cancel();
  }
  bool Failed() const { return failure_.load() != TranscodeResult::kOk; }
  // The first failure of any thread, or `otherwise` when there is none.
  TranscodeResult FailureOr(TranscodeResult otherwise) const {
    const TranscodeResult failure = failure_.load();
    return failure != TranscodeResult::kOk ? failure : otherwise;
  }

  bool WaitEncoded(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(doneMutex_);
    return doneChanged_.wait_for(lock, wait, [&] { return encodeDone_; });
  }

  void ReportProgress() { c_.Report(100.0 * static_cast<double>(writtenUs_.load()) / static_cast<double>(expectedUs_)); }

  void StopThreads() {
    if (Failed()) stitched_.Cancel();
    if (mapBuilder_.joinable()) mapBuilder_.join();
    if (encodeThread_.joinable()) encodeThread_.join();
    for (AVPacket* p : early_) av_packet_free(&p);
    early_.clear();
    for (AVPacket* p : audioPackets_) av_packet_free(&p);
    audioPackets_.clear();
  }

  // Three threads share the job: the job's own thread (the caller of Run: setting up,
  // reading, picking and remapping), the map builder (started while setting up, joined
  // at the first picture) and the encode thread (started once set up). Each group says
  // which thread owns its fields.

  // Set up by the job's thread before either other thread starts, read-only after:
  // every thread reads them without a lock.
  JobContext& c_;
  const TranscodeRequest& r_;
  DoubleFisheyeCameraPara record_{};
  bool single_ = false;  // a single-fisheye camera
  SingleFisheyeCameraPara singleRecord_{};
  int rotation_ = 0;
  int sourceWidth_ = 0, sourceHeight_ = 0, outWidth_ = 0, outHeight_ = 0;
  bool rateGiven_ = false;
  std::int64_t frameDuration_ = 1;     // one frame in the encoder's time base
  std::int64_t inputFrameUs_ = 33333;  // one input frame
  // The range, in microseconds from the input's first frame.
  std::int64_t startUs_ = 0, endUs_ = kNoEnd, expectedUs_ = 1;

  // The map builder's: written on its thread, read by the job's thread only after
  // joining it (StitcherReady).
  std::vector<SingleMapEntry> singleMap_;
  bool singleReady_ = false;
  LensMatchTimeline lensMatches_;  // built with the maps
  LensTables lensTables_;          // the job's thread's, for the match tablesFor_
  LensMatch tablesFor_;
  bool tablesBuilt_ = false;
  std::unique_ptr<StitchPlan, PlanFree> plan_;

  // The job's thread's: the input with its decoder and sound, the frames being picked,
  // the remapped pictures' pools and the threads it starts.
  MediaInput input_;
  std::unique_ptr<AVCodecContext, CodecFree> decoder_;
  AudioTrack audio_;
  FramePool pool_;
  std::unique_ptr<SwsContext, ScalerFree> scaler_;
  FramePool converted_;
  bool writerCreated_ = false;
  bool started_ = false;
  FramePtr waiting_;             // the last frame at or before the start, so far
  std::int64_t waitingUs_ = 0;
  std::int64_t originUs_ = 0;    // the input time that becomes 0
  std::int64_t origin_ = 0;      // the same in the video's time base
  FramePtr held_;                // with an output rate: the frame on screen
  std::int64_t nextTick_ = 0;
  std::int64_t lastFrameEndUs_ = 0;
  std::int64_t picturesDecoded_ = 0;
  std::vector<AVPacket*> early_;  // sound read before the first frame was known
  std::thread mapBuilder_, encodeThread_;

  // The encode thread's while it runs: the job's thread opens them while setting up
  // (and reads the encoder's time base after), and finishes the file once the encode
  // thread is done.
  std::unique_ptr<AVCodecContext, CodecFree> encoder_;
  Mp4Writer writer_;
  AVStream* outVideo_ = nullptr;

  // Between the threads, each under its own lock or atomic.
  BoundedQueue<Picture> stitched_{1};   // remapped pictures: job's thread to encode thread
  std::mutex audioMutex_;               // guards audioPackets_
  std::deque<AVPacket*> audioPackets_;  // sound packets: job's thread to encode thread
  std::mutex doneMutex_;                // guards encodeDone_
  std::condition_variable doneChanged_;
  bool encodeDone_ = false;
  std::atomic<TranscodeResult> failure_{TranscodeResult::kOk};  // the first failure of any thread
  std::atomic<std::int64_t> writtenUs_{0};      // output written: the encode thread's, reported by the job's
  std::atomic<std::int64_t> framesEncoded_{0};
};

}  // namespace

TranscodeResult RunStitch(JobContext& context) {
  return std::make_shared<StitchJob>(context)->Run();
}

}  // namespace kv::transcode
