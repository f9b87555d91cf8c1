// Cuts and joins: packets copied from one or more inputs into one MP4 without
// decoding them.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "calib/metadata_readers.h"
#include "engine/transcode/colour_description.h"
#include "engine/transcode/concat_list.h"
#include "engine/transcode/job_parts.h"
#include "engine/transcode/media_input.h"
#include "engine/transcode/mp4_writer.h"
#include "engine/transcode/transcode_result.h"
#include "platform/log/log.h"

namespace kv::transcode {
namespace {

constexpr char kLog[] = "transcode";
constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();
constexpr AVRational kMicro{1, 1000000};

// The spherical metadata an output takes over from an input: its sv3d and st3d side
// data and its spherical XML, where it has them.
struct SphericalSource {
  std::vector<std::uint8_t> mapping, stereo, xml;
};

SphericalSource SphericalOf(const MediaInput& input) {
  SphericalSource s;
  std::size_t size = 0;
  if (const std::uint8_t* m = av_stream_get_side_data(input.Video(), AV_PKT_DATA_SPHERICAL, &size))
    s.mapping.assign(m, m + size);
  if (const std::uint8_t* m = av_stream_get_side_data(input.Video(), AV_PKT_DATA_STEREO3D, &size))
    s.stereo.assign(m, m + size);
  CalibrationPayload payload;
  if (ReadMp4SphericalUuid(input.Path().c_str(), &payload) == ReaderCode::kOk && payload.lSize > 0)
    s.xml = payload.pData;
  return s;
}

// "file N (name)": how a join's failure names one of its inputs (N counts from 1, as
// the Merger's list does).
std::string ListedFile(std::size_t index, const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return "file " + std::to_string(index + 1) + " (" + (slash == std::string::npos ? path : path.substr(slash + 1)) +
         ")";
}

// What differs between two inputs' streams, or an empty text.
std::string Difference(const MediaInput& first, const MediaInput& other) {
  const AVCodecParameters* a = first.Video()->codecpar;
  const AVCodecParameters* b = other.Video()->codecpar;
  auto extraDiffers = [](const AVCodecParameters* x, const AVCodecParameters* y) {
    return x->extradata_size != y->extradata_size ||
           (x->extradata_size > 0 && std::memcmp(x->extradata, y->extradata, static_cast<std::size_t>(x->extradata_size)));
  };
  if (a->codec_id != b->codec_id)
    return std::string("video codec ") + avcodec_get_name(b->codec_id) + " instead of " + avcodec_get_name(a->codec_id);
  if (a->width != b->width || a->height != b->height)
    return "picture " + std::to_string(b->width) + "x" + std::to_string(b->height) + " instead of " +
           std::to_string(a->width) + "x" + std::to_string(a->height);
  if (a->format >= 0 && b->format >= 0 && a->format != b->format) return "another pixel format";
  if (extraDiffers(a, b)) return "other video coding parameters (profile, level or settings)";
  if (!first.Audio() != !other.Audio()) return first.Audio() ? "no sound" : "sound where the first has none";
  if (first.Audio()) {
    const AVCodecParameters* x = first.Audio()->codecpar;
    const AVCodecParameters* y = other.Audio()->codecpar;
    if (x->codec_id != y->codec_id)
      return std::string("sound codec ") + avcodec_get_name(y->codec_id) + " instead of " + avcodec_get_name(x->codec_id);
    if (x->sample_rate != y->sample_rate)
      return "sound at " + std::to_string(y->sample_rate) + " Hz instead of " + std::to_string(x->sample_rate);
    if (x->ch_layout.nb_channels != y->ch_layout.nb_channels)
      return std::to_string(y->ch_layout.nb_channels) + " sound channels instead of " +
             std::to_string(x->ch_layout.nb_channels);
    if (extraDiffers(x, y)) return "other sound coding parameters";
  }
  return std::string();
}

// One frame of the stream at its frame rate (30 per second when it has none).
std::int64_t NominalFrameDuration(const AVStream* s) {
  AVRational rate = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate : s->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{30, 1};
  return std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), s->time_base));
}

// Copies packets of one or more inputs into the writer, one after the other.
class PacketCopier {
 public:
  PacketCopier(JobContext& context, Mp4Writer& writer, AVStream* video, AVStream* audio)
      : context_(context), writer_(writer), video_(video), audio_(audio) {}
  ~PacketCopier() { av_packet_free(&preroll_); }
  PacketCopier(const PacketCopier&) = delete;
  PacketCopier& operator=(const PacketCopier&) = delete;

  // Copies the input's video packets from the key frame at or before fromUs whose
  // decoding time lies before toUs, and its sound over the same span; the first
  // key frame lands at the running offset. totalUs: the whole job's length, for
  // the progress. 0 or a code.
  TranscodeResult Copy(MediaInput& input, std::int64_t fromUs, std::int64_t toUs, std::int64_t totalUs) {
    AVFormatContext* format = input.Format();
    if (fromUs > 0 && av_seek_frame(format, input.Video()->index, input.FromUs(fromUs, input.Video()),
                                    AVSEEK_FLAG_BACKWARD) < 0) {
      KV_LOG_ERROR(kLog, "cannot seek in %s", input.Path().c_str());
      return TranscodeResult::kInputUnreadable;
    }
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) return TranscodeResult::kNoMemory;
    bool keySeen = false, videoDone = false, audioDone = !input.Audio();
    std::int64_t originUs = 0, segmentEnd = offsetUs_;
    std::int64_t shiftUs = offsetUs_;  // where this input's first key frame lands
    std::vector<AVPacket*> early;      // sound read before the first key frame
    auto dropEarly = [&] {
      for (AVPacket* p : early) av_packet_free(&p);
      early.clear();
    };
    TranscodeResult result = TranscodeResult::kOk;
    while (!videoDone || !audioDone) {
      if (context_.Stopped()) {
        result = TranscodeResult::kStopped;
        break;
      }
      const int r = av_read_frame(format, packet.get());
      if (r == AVERROR_EOF) break;
      if (r < 0) {
        KV_LOG_ERROR(kLog, "reading %s failed: it is damaged or cut short", input.Path().c_str());
        result = TranscodeResult::kInputUnreadable;
        break;
      }
      AVStream* in = format->streams[packet->stream_index];
      if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts;
      if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
      if (in == input.Video() && !videoDone) {
        const std::int64_t pts = input.ToUs(packet->pts, in), dts = input.ToUs(packet->dts, in);
        if (!keySeen) {
          if (!(packet->flags & AV_PKT_FLAG_KEY)) {
            av_packet_unref(packet.get());
            continue;
          }
          keySeen = true;
          originUs = pts;
          // The first frame of a following input must decode after the last of the one
          // before: move the input on when its decoding time would not.
          if (haveVideoDts_) {
            const std::int64_t firstDts = av_rescale_q(packet->dts - input.FromUs(originUs, in), in->time_base,
                                                       video_->time_base) +
                                          av_rescale_q(shiftUs, kMicro, video_->time_base);
            if (firstDts <= lastVideoDts_)
              shiftUs += av_rescale_q_rnd(lastVideoDts_ - firstDts + 1, video_->time_base, kMicro, AV_ROUND_UP) + 1;
          }
          for (AVPacket* p : early) {
            if ((result = Audio(input, p, originUs, toUs, shiftUs, &audioDone)) != TranscodeResult::kOk) break;
          }
          dropEarly();
          if (result != TranscodeResult::kOk) break;
        }
        if (dts >= toUs) {
          videoDone = true;
          av_packet_unref(packet.get());
          continue;
        }
        // Not every file gives its frames a duration: the nominal one then.
        if (packet->duration <= 0) packet->duration = NominalFrameDuration(in);
        const std::int64_t duration = av_rescale_q(packet->duration, in->time_base, kMicro);
        segmentEnd = std::max(segmentEnd, pts - originUs + shiftUs + duration);
        Retime(packet.get(), in, video_, originUs, shiftUs);
        lastVideoDts_ = packet->dts;
        haveVideoDts_ = true;
        ++context_.stats->frames;
        if ((result = writer_.Write(packet.get())) != TranscodeResult::kOk) break;
        doneUs_ = std::max(doneUs_, pts - originUs + shiftUs);
        if (totalUs > 0) context_.Report(100.0 * static_cast<double>(doneUs_) / static_cast<double>(totalUs));
      } else if (in == input.Audio() && !audioDone) {
        if (!keySeen) {
          AVPacket* kept = av_packet_clone(packet.get());
          if (kept) early.push_back(kept);
        } else if ((result = Audio(input, packet.get(), originUs, toUs, shiftUs, &audioDone)) != TranscodeResult::kOk) {
          break;
        }
      }
      av_packet_unref(packet.get());
    }
    dropEarly();
    if (result != TranscodeResult::kOk) return result;
    if (!keySeen) {
      KV_LOG_ERROR(kLog, "%s has no key frame to start from", input.Path().c_str());
      return TranscodeResult::kInputUnreadable;
    }
    // A whole input ends where its video track says it does, if that is later.
    if (toUs == kNoEnd) segmentEnd = std::max(segmentEnd, input.DurationUs() - originUs + shiftUs);
    offsetUs_ = segmentEnd;
    return TranscodeResult::kOk;
  }

  std::int64_t EndUs() const { return offsetUs_; }

 private:
  // A sound packet within [originUs, toUs), moved like the video.
  TranscodeResult Audio(MediaInput& input, AVPacket* p, std::int64_t originUs, std::int64_t toUs, std::int64_t shiftUs,
            bool* done) {
    AVStream* in = input.Audio();
    const std::int64_t pts = input.ToUs(p->pts, in);
    const std::int64_t duration = av_rescale_q(p->duration, in->time_base, kMicro);
    if (pts >= toUs) {
      *done = true;
      return TranscodeResult::kOk;
    }
    if (pts + duration <= originUs) {
      // The last packet before the range is kept back for the start of the first
      // input: a decoder needs it to start the first one cleanly.
      if (!haveAudioDts_) {
        av_packet_free(&preroll_);
        preroll_ = av_packet_clone(p);
      }
      return TranscodeResult::kOk;
    }
    if (preroll_) {
      AVPacket* first = preroll_;
      preroll_ = nullptr;
      Retime(first, in, audio_, originUs, shiftUs);
      lastAudioDts_ = first->dts;
      haveAudioDts_ = true;
      const TranscodeResult r = writer_.Write(first);
      av_packet_free(&first);
      if (r != TranscodeResult::kOk) return r;
    }
    Retime(p, in, audio_, originUs, shiftUs);
    // Where two inputs' sound overlaps at a join, the later packets that would go back
    // in time are left out.
    if (haveAudioDts_ && p->dts <= lastAudioDts_) return TranscodeResult::kOk;
    lastAudioDts_ = p->dts;
    haveAudioDts_ = true;
    return writer_.Write(p);
  }

  // From the input's time (origin at originUs) to the output's (that origin at shiftUs).
  static void Retime(AVPacket* p, const AVStream* in, const AVStream* out, std::int64_t originUs,
                     std::int64_t shiftUs) {
    const std::int64_t origin = av_rescale_q(originUs, kMicro, in->time_base);
    const std::int64_t shift = av_rescale_q(shiftUs, kMicro, out->time_base);
    p->pts = av_rescale_q(p->pts - origin, in->time_base, out->time_base) + shift;
    p->dts = av_rescale_q(p->dts - origin, in->time_base, out->time_base) + shift;
    p->duration = av_rescale_q(p->duration, in->time_base, out->time_base);
    p->stream_index = out->index;
    p->pos = -1;
  }

  JobContext& context_;
  Mp4Writer& writer_;
  AVStream* video_;
  AVStream* audio_;
  std::int64_t offsetUs_ = 0;
  std::int64_t doneUs_ = 0;
  bool haveVideoDts_ = false, haveAudioDts_ = false;
  std::int64_t lastVideoDts_ = 0, lastAudioDts_ = 0;
  AVPacket* preroll_ = nullptr;
};

// Output streams like the first input's, spherical metadata included.
TranscodeResult AddStreams(Mp4Writer& writer, const MediaInput& first, const SphericalSource& sphere, AVStream** video,
               AVStream** audio) {
  *video = writer.NewStream();
  *audio = first.Audio() ? writer.NewStream() : nullptr;
  if (!*video || (first.Audio() && !*audio)) return TranscodeResult::kNoMemory;
  for (auto [out, in] : {std::pair{*video, first.Video()}, std::pair{*audio, first.Audio()}}) {
    if (!out) continue;
    if (avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) return TranscodeResult::kNoMemory;
    out->codecpar->codec_tag = Mp4Writer::SampleEntryTag(out->codecpar->codec_id);
    out->time_base = in->time_base;
  }
  // The copied pictures are the source's: its colour description, or what the player
  // assumes of a source without one, is said in the output's sample entry.
  Describe(DescriptionToWrite(*first.Video()->codecpar), (*video)->codecpar);
  std::size_t size = 0;
  if (const std::uint8_t* m = av_stream_get_side_data(first.Video(), AV_PKT_DATA_DISPLAYMATRIX, &size)) {
    std::uint8_t* copy = static_cast<std::uint8_t*>(av_malloc(size));
    if (copy) {
      std::memcpy(copy, m, size);
      if (av_stream_add_side_data(*video, AV_PKT_DATA_DISPLAYMATRIX, copy, size) < 0) av_free(copy);
    }
  }
  const bool marked = writer.MarkSpherical(*video, sphere.mapping.empty() ? nullptr : sphere.mapping.data(),
                                           sphere.mapping.size(), sphere.stereo.empty() ? nullptr : sphere.stereo.data(),
                                           sphere.stereo.size());
  return marked ? TranscodeResult::kOk : TranscodeResult::kNoMemory;
}

// Ends a copy job: the finished file, or on failure no file (after a stop the
// partial one stays for the caller).
TranscodeResult Conclude(JobContext& context, Mp4Writer& writer, TranscodeResult result, const SphericalSource& sphere,
                         std::int64_t endUs) {
  if (result == TranscodeResult::kOk) result = writer.Finish(SphericalXmlBox(sphere.xml));
  if (result == TranscodeResult::kOk) {
    context.stats->durationMs = endUs / 1000;
    context.Done();
    return result;
  }
  writer.Abandon(result != TranscodeResult::kStopped);
  return result;
}

}  // namespace

TranscodeResult RunCut(JobContext& context) {
  const TranscodeRequest& request = context.request;
  MediaInput input;
  TranscodeResult result = input.Open(request.input);
  if (result != TranscodeResult::kOk) return result;
  context.stats->inputs = 1;
  const std::int64_t from = request.hasStart ? request.startUs : 0;
  const std::int64_t to = request.hasLength ? from + request.lengthUs : kNoEnd;
  const std::int64_t length = input.DurationUs();
  if (length > 0 && from >= length) {
    KV_LOG_ERROR(kLog, "the range starts at %.3f s, past the end of %s (%.3f s)", from / 1e6, request.input.c_str(),
                 length / 1e6);
    return TranscodeResult::kEmptyRange;
  }
  const SphericalSource sphere = SphericalOf(input);
  Mp4Writer writer;
  result = writer.Create(request.output, {request.input}, Mp4Writer::ReserveFor(input.SampleCount()));
  if (result != TranscodeResult::kOk) return result;
  context.stats->outputCreated = true;
  AVStream *video = nullptr, *audio = nullptr;
  result = AddStreams(writer, input, sphere, &video, &audio);
  if (result == TranscodeResult::kOk) result = writer.Start();
  const AVCodecParameters* p = input.Video()->codecpar;
  context.stats->width = p->width;
  context.stats->height = p->height;
  PacketCopier copier(context, writer, video, audio);
  const std::int64_t total = std::max<std::int64_t>(1, std::min(to, std::max(length, from + 1)) - from);
  if (result == TranscodeResult::kOk) result = copier.Copy(input, from, to, total);
  return Conclude(context, writer, result, sphere, copier.EndUs());
}

TranscodeResult RunJoin(JobContext& context) {
  const TranscodeRequest& request = context.request;
  std::vector<std::string> paths;
  std::string error;
  if (!ReadConcatList(request.input, &paths, &error)) {
    KV_LOG_ERROR(kLog, "%s", error.c_str());
    context.stats->error = error;
    return TranscodeResult::kBadList;
  }
  // Every input is opened and compared with the first before anything is written.
  std::vector<std::unique_ptr<MediaInput>> inputs;
  std::int64_t samples = 0, total = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (context.Stopped()) return TranscodeResult::kStopped;
    inputs.push_back(std::make_unique<MediaInput>());
    const TranscodeResult r = inputs.back()->Open(paths[i]);
    if (r != TranscodeResult::kOk) {
      KV_LOG_ERROR(kLog, "input %zu of the list (%s) cannot be joined", i + 1, paths[i].c_str());
      context.stats->error = ListedFile(i, paths[i]) + (r == TranscodeResult::kNoVideo
                                                            ? " has no video"
                                                            : " cannot be read as an MP4 file (missing, damaged or "
                                                              "cut short)");
      return r;
    }
    if (i > 0) {
      const std::string difference = Difference(*inputs[0], *inputs.back());
      if (!difference.empty()) {
        KV_LOG_ERROR(kLog, "input %zu of the list (%s) differs from the first (%s): %s", i + 1, paths[i].c_str(),
                     paths[0].c_str(), difference.c_str());
        context.stats->error =
            ListedFile(i, paths[i]) + " differs from " + ListedFile(0, paths[0]) + ": " + difference;
        return TranscodeResult::kInputsDiffer;
      }
    }
    samples += inputs.back()->SampleCount();
    total += inputs.back()->DurationUs();
  }
  context.stats->inputs = static_cast<int>(inputs.size());
  const SphericalSource sphere = SphericalOf(*inputs[0]);
  Mp4Writer writer;
  TranscodeResult result = writer.Create(request.output, paths, Mp4Writer::ReserveFor(samples));
  if (result != TranscodeResult::kOk) return result;
  context.stats->outputCreated = true;
  AVStream *video = nullptr, *audio = nullptr;
  result = AddStreams(writer, *inputs[0], sphere, &video, &audio);
  if (result == TranscodeResult::kOk) result = writer.Start();
  context.stats->width = inputs[0]->Video()->codecpar->width;
  context.stats->height = inputs[0]->Video()->codecpar->height;
  PacketCopier copier(context, writer, video, audio);
  for (std::size_t i = 0; i < inputs.size() && result == TranscodeResult::kOk; ++i) {
    result = copier.Copy(*inputs[i], 0, kNoEnd, std::max<std::int64_t>(total, 1));
    inputs[i].reset();  // its index and buffers are no longer needed
  }
  return Conclude(context, writer, result, sphere, copier.EndUs());
}

}  // namespace kv::transcode
