/*
 * Records pushed frames into an MP4 file. Open creates the writer, adds a video track and, when
 * the source MP4 has a readable video track, that source's sound track, opens an H.264 or HEVC
 * encoder and starts a worker thread. Callers push BGRA or ready planar frames into a FrameQueue.
 * The worker converts each frame to I420, gives it a strictly rising millisecond timestamp and
 * encodes it, and each access unit that comes out is written after the source's sound samples up
 * to its time. Close joins the worker once it has drained the encoder, writes the rest of the
 * sound and then finalizes the file, or removes it if nothing was written; audioMutex_ guards the
 * sound reader state shared with SeekAudio and SetAudioEndLimit.
 */
#include "convert/core/recording_pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "convert/core/parameter_sets.h"
#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_muxer.h"
#include "mp4/mp4_reader.h"
#include "platform/log/log.h"

namespace kv {
namespace {

constexpr const char* kModule = "recording";
// Default size of the encoded output buffer. OpenEncoder raises it to one raw picture plus 4096
// bytes when that is larger.
constexpr std::uint32_t kEncodedBufferBytes = 800000;
// ReadAudioSample grows its buffer no further than this when the reader reports a sample too large
// to fit; a larger reported size ends the sound.
constexpr std::uint32_t kLargestAudioSample = 64u << 20;  // a larger one is not believed

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A path without a folder gives "." with no slash; otherwise the folder keeps its trailing
  // slash, so "/a/b.mp4" gives "/a/".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::int64_t NowMs() {
  // Steady clock, so ticks never jump back when the wall clock is changed; EncodePicture uses them
  // only relative to the first frame's tick.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

float RecordingEncoderFrameRate(float sourceFrameRate) {
  // Sources above 20 frames/s are encoded at half their rate: 60 gives 30 and 25 gives 12.5.
  // Slower known rates are kept, and a zero or negative rate gives 30.
  if (sourceFrameRate > 20.0f) return sourceFrameRate / 2.0f;
  if (sourceFrameRate > 0.0f) return sourceFrameRate;
  return 30.0f;
}

RecordingPipeline::RecordingPipeline() = default;

RecordingPipeline::~RecordingPipeline() { (void)Close(); }

RecordingStatus RecordingPipeline::Open(const std::string& sourcePath, const std::string& outputPath,
                                        const RecordingOptions& options) {
  // A second Open is refused, as are odd sizes, because the 4:2:0 chroma planes are half the width
  // and height.
  if (open_ || outputPath.empty() || options.outputWidth <= 0 || options.outputHeight <= 0 ||
      options.outputWidth % 2 || options.outputHeight % 2)
    return RecordingResult::kBadArgument;
  options_ = options;
  outputPath_ = outputPath;
  rescale_ = LoadRescaleFunction(options.converterLibrary);
  // Without the rescale function nothing could be converted, so Open fails before any file is
  // created.
  if (!rescale_) return RecordingResult::kNoConverter;

  // Order matters here. The tracks need the writer, and the HEVC parameter sets need the video
  // track that AddTracks made. Any failure goes to ReleaseAll, which also removes the output file.
  RecordingStatus result = CreateWriter();
  MP4VideoDescription video{};
  MP4AudioDescription audio{};
  if (result.Ok()) {
    FollowSource(sourcePath, &video, &audio);
    result = AddTracks(video, audio);
  }
  if (result.Ok()) result = OpenEncoder();
  if (!result.Ok()) {
    ReleaseAll();
    return result;
  }
  // Per-recording state is reset before the worker starts, because the thread uses it from its
  // first frame.
  haveBase_ = false;
  lastPts_ = -1;
  framesEncoded_ = 0;
  lastVideoTime_ = -1;
  lastSpacing_ = 0;
  firstError_ = RecordingStatus();
  framesWritten_ = 0;
  audioSamplesWritten_ = 0;
  audioPending_ = false;
  audioEnded_ = false;
  audioStartOffset_ = 0;
  worker_ = std::thread(&RecordingPipeline::Worker, this);
  open_ = true;
  KV_LOG_INFO(kModule, "recording %s into %s: %dx%d, encoder at %.3g frames/s, %s, queue of %zu frames",
              sourcePath.c_str(), outputPath.c_str(), options.outputWidth, options.outputHeight,
              settings_.frameRate, audioTrack_ ? "with sound" : "no sound", queue_->Capacity());
  return RecordingResult::kOk;
}

// The output, its writer and the writer's private scratch file.
RecordingStatus RecordingPipeline::CreateWriter() {
  // Each step runs only if the earlier ones returned 0; the scratch file is made in the output's
  // own folder.
  int result = MP4BufferedFileOpen(outputPath_.c_str(), MP4_FILE_WRITE_UPDATE, &output_);
  if (result == 0) result = MP4ScratchFileCreate(FolderOf(outputPath_).c_str(), &scratch_);
  MP4OutputCallbacks callbacks;
  MP4BufferedFileCallbacks(&callbacks);
  const std::string folder = FolderOf(outputPath_);
  MP4OutputContext context{output_, scratch_, folder.c_str()};
  if (result == 0) result = MP4MuxerCreate(&callbacks, &context, &writer_);
  if (result != 0) KV_LOG_ERROR(kModule, "cannot create %s: %s", outputPath_.c_str(), MP4ErrorText(result));
  return RecordingStatus::Mp4(result);
}

// The source's video description and frame rate, and its sound track. A source
// without a readable video track is not followed at all: no sound either.
void RecordingPipeline::FollowSource(const std::string& sourcePath, MP4VideoDescription* video,
                                     MP4AudioDescription* audio) {
  bool haveVideo = false;
  if (!sourcePath.empty()) {
    MP4StreamDesc stream;
    MP4LocalFileStream(sourcePath.c_str(), &stream);
    // A source that cannot be opened leaves reader_ null, and the recording then has no sound.
    if (MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader_, 0) != 0) reader_ = nullptr;
  }
  if (reader_) {
    MP4TrackList list{};
    if (MP4SpliterGetTrackList(reader_, &list) == 0) {
      for (std::uint32_t i = 0; i < list.count; ++i) {
        const MP4TrackEntry& t = list.tracks[i];
        // Only the first readable video track and the first readable sound track are taken; later
        // tracks of either kind are ignored.
        if (t.handler == MP4_HANDLER_VIDEO && !haveVideo &&
            MP4SpliterGetTrackInfo(reader_, t.trackId, video, sizeof *video) == 0) {
          haveVideo = true;
        } else if (t.handler == MP4_HANDLER_SOUND && audioTrack_ == 0 &&
                   MP4SpliterGetTrackInfo(reader_, t.trackId, audio, sizeof *audio) == 0) {
          audioTrack_ = t.trackId;
        }
      }
    }
    if (!haveVideo) {
      MP4SpliterClose(reader_);
      reader_ = nullptr;
      audioTrack_ = 0;
    }
  }
  if (!haveVideo)
    KV_LOG_INFO(kModule, "%s gives no video track: the recording has no sound", sourcePath.c_str());
  // A non-finite rate counts as unknown (0). Both the encoder frame rate and the queue size then
  // treat it as 30.
  sourceFrameRate_ = haveVideo && std::isfinite(video->frameRate) ? video->frameRate : 0.0f;
}

// The writer's video track (the source's description at the output size) and the
// source's sound track, with their properties.
RecordingStatus RecordingPipeline::AddTracks(const MP4VideoDescription& video, const MP4AudioDescription& audio) {
  int result = 0;
  if (audioTrack_ != 0) {
    try {
      // At least 4096 bytes, even when the source reports a smaller largest sample;
      // ReadAudioSample grows the buffer when needed.
      audioBuffer_.resize(std::max<std::uint32_t>(audio.maxSampleSize, 4096));
    } catch (const std::bad_alloc&) {
      return RecordingResult::kNoMemory;
    }
    result = MP4MuxerAddTrack(writer_, MP4_HANDLER_SOUND, &audio, sizeof audio, &writerAudioTrack_);
  }
  // The source's video description, with codec, size, frame rate and bit rate replaced by the
  // recording's own.
  MP4VideoDescription out = video;
  out.codec = options_.codec == transcode::VideoCodec::kHevc ? MP4_FOURCC('h', 'e', 'v', 'c')
                                                             : MP4_FOURCC('2', '6', '4', ' ');
  out.durationMs = 0xFFFFFFFF;
  out.width = static_cast<std::uint32_t>(options_.outputWidth);
  out.height = static_cast<std::uint32_t>(options_.outputHeight);
  out.frameRate = 30.0f;
  out.bitRate = options_.bitRate;
  if (result == 0) result = MP4MuxerAddTrack(writer_, MP4_HANDLER_VIDEO, &out, sizeof out, &videoTrack_);

  static const char kVideoHandler[] = "Core Media";
  static const char kSoundHandler[] = "SoundHandler";
  // Each length is its string's character count without the terminating NUL: 10 and 12.
  MP4TrackData name{videoTrack_, kVideoHandler, 10};
  if (result == 0) result = MP4MuxerSetProperty(writer_, MP4_MUX_HANDLER_NAME, &name, sizeof name);
  MP4TrackValue startCodes{videoTrack_, 3};
  if (result == 0) result = MP4MuxerSetProperty(writer_, MP4_MUX_START_CODES, &startCodes, sizeof startCodes);
  MP4TrackValue perChunk{videoTrack_, 15};
  if (result == 0) result = MP4MuxerSetProperty(writer_, MP4_MUX_SAMPLES_PER_CHUNK, &perChunk, sizeof perChunk);
  if (result == 0 && audioTrack_ != 0) {
    MP4TrackData config{audioTrack_, nullptr, 0};
    std::uint32_t configSize = sizeof config;
    // configSize goes in as the record's size. The configuration is copied only when the reader
    // has one, with the source's track id replaced by the writer's.
    if (MP4SpliterGetProperty(reader_, MP4_PROPERTY_DECODER_CONFIG, &config, &configSize) == 0 && config.length) {
      config.trackId = writerAudioTrack_;
      result = MP4MuxerSetProperty(writer_, MP4_MUX_DECODER_CONFIG, &config, sizeof config);
    }
    MP4TrackData soundName{writerAudioTrack_, kSoundHandler, 12};
    if (result == 0) result = MP4MuxerSetProperty(writer_, MP4_MUX_HANDLER_NAME, &soundName, sizeof soundName);
  }
  const std::uint32_t moovAfter = 0;
  // The moov-first option is turned off for the whole file.
  if (result == 0) result = MP4MuxerSetProperty(writer_, MP4_MUX_MOOV_FIRST, &moovAfter, sizeof moovAfter);
  if (result != 0)
    KV_LOG_ERROR(kModule, "cannot set up the tracks of %s: %s", outputPath_.c_str(), MP4ErrorText(result));
  return RecordingStatus::Mp4(result);
}

// The encoder, its output buffer, the frame converter and the queue.
RecordingStatus RecordingPipeline::OpenEncoder() {
  // The settings are rebuilt on every Open, so the words the encoder does not read stay zero.
  settings_ = H264EncoderSettings();
  settings_.bitRate = options_.bitRate;
  settings_.frameRate =
      options_.encoderFrameRate > 0 ? options_.encoderFrameRate : RecordingEncoderFrameRate(sourceFrameRate_);
  // At least 1, because EncodePicture takes the frame count modulo this interval.
  settings_.keyFrameInterval = static_cast<std::uint32_t>(std::max(1, options_.keyFrameInterval));
  config_ = H264EncoderConfig();
  config_.width = options_.outputWidth;
  config_.height = options_.outputHeight;
  config_.settings = &settings_;
  // Sets frameSize to width x height x 3 / 2, which sizes the output buffer below.
  H264ComputeFrameSize(&config_);
  if (options_.codec == transcode::VideoCodec::kHevc) {
    RecordingStatus opened = OpenHevcEncoder();
    if (!opened.Ok()) return opened;
  } else if (H264Open(&config_, &encoder_) != 0) {
    KV_LOG_ERROR(kModule, "the H.264 encoder refused %dx%d", config_.width, config_.height);
    return RecordingResult::kNoEncoder;
  }
  try {
    // An access unit can exceed the usual buffer only when it is nearly uncompressed.
    encoded_.resize(std::max<std::size_t>(kEncodedBufferBytes, static_cast<std::size_t>(config_.frameSize) + 4096));
    converter_ = std::make_unique<FrameConverter>(rescale_, options_.outputWidth, options_.outputHeight);
    const double rate = sourceFrameRate_ > 0 ? sourceFrameRate_ : 30.0;
    const int capacity =
        options_.queueFrames > 0 ? options_.queueFrames : std::clamp(static_cast<int>(std::lround(rate)), 2, 120);
    queue_ = std::make_unique<FrameQueue>(static_cast<std::size_t>(capacity), options_.waitWhenFull);
  } catch (const std::bad_alloc&) {
    return RecordingResult::kNoMemory;
  }
  return RecordingResult::kOk;
}

// x265 with the H.264 settings; its parameter sets become the track's hvcC record now,
// as they are not repeated in the stream.
RecordingStatus RecordingPipeline::OpenHevcEncoder() {
  // A configuration that x265 refuses is reported as kNoEncoder, the same result as a refused
  // H.264 open.
  switch (HevcEncoder::Open(config_, &hevc_)) {
    case HevcOpenResult::kOk:
      break;
    case HevcOpenResult::kNoEncoder:
      KV_LOG_ERROR(kModule, "HEVC needs FFmpeg's libx265 encoder, which the FFmpeg libraries here lack");
      return RecordingResult::kNoHevcEncoder;
    case HevcOpenResult::kNoMemory:
      return RecordingResult::kNoMemory;
    case HevcOpenResult::kRefused:
      return RecordingResult::kNoEncoder;
  }
  const std::vector<std::uint8_t>& sets = hevc_->ParameterSets();
  MP4TrackData config{videoTrack_, sets.data(), static_cast<std::uint32_t>(sets.size())};
  // With no parameter sets the track's configuration is left unset, and the result is still
  // success.
  return RecordingStatus::Mp4(
      sets.empty() ? 0 : MP4MuxerSetProperty(writer_, MP4_MUX_DECODER_CONFIG, &config, sizeof config));
}

RecordingStatus RecordingPipeline::SeekAudio(std::int32_t startMs) {
  std::lock_guard<std::mutex> lock(audioMutex_);
  if (!reader_ || audioTrack_ == 0) return RecordingResult::kOk;
  // A negative start seeks to 0. The reader reports the time it actually reached, which becomes
  // the offset subtracted from each later sample's times; a pending sample from before the seek is
  // dropped.
  std::int32_t reached = std::max<std::int32_t>(0, startMs);
  const int result = MP4SpliterSeek(reader_, audioTrack_, &reached, 0);
  if (result != 0) return RecordingStatus::Mp4(result);
  audioStartOffset_ = reached;
  audioPending_ = false;
  audioEnded_ = false;
  return RecordingResult::kOk;
}

void RecordingPipeline::SetAudioEndLimit(std::uint32_t ms) {
  std::lock_guard<std::mutex> lock(audioMutex_);
  // A limit of 0xFFFFFFFF turns off the check in ReadAudioSample; any other value is compared with
  // times already shifted by the seek offset.
  audioEndLimit_ = ms;
}

FrameQueue::PushResult RecordingPipeline::PushFrame(const std::uint8_t* bgra, int width, int height) {
  // Stamps the frame with the current steady-clock time.
  return PushFrameAt(bgra, width, height, NowMs());
}

FrameQueue::PushResult RecordingPipeline::PushFrameAt(const std::uint8_t* bgra, int width, int height,
                                                      std::int64_t tickMs) {
  // Before Open there is no queue, so every push is refused.
  if (!bgra || width <= 0 || height <= 0 || !queue_) return FrameQueue::PushResult::kRefused;
  return queue_->Push(bgra, width, height, tickMs);
}

FrameQueue::PushResult RecordingPipeline::PushPlanesAt(int width, int height, std::int64_t tickMs,
                                                       const FrameQueue::PlaneFiller& fill) {
  // Planar frames go to the encoder unconverted, so they must already be at the output size.
  if (!fill || !queue_ || width != config_.width || height != config_.height) return FrameQueue::PushResult::kRefused;
  return queue_->PushPlanes(width, height, tickMs, fill);
}

void RecordingPipeline::Worker() {
  // Runs until Take gives no frame. Each frame goes back to the queue for reuse once it has been
  // encoded.
  while (std::unique_ptr<QueuedFrame> frame = queue_->Take()) {
    // An optional pause before each picture slows the worker down.
    if (options_.encodeDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options_.encodeDelayMs));
    EncodePicture(frame.get());
    queue_->Recycle(std::move(frame));
  }
  // The encoder holds the last pictures back for its look-ahead: take them out.
  if (hevc_) {
    // The HEVC drain stops at the first false Drain, and an x265 error there is not told apart
    // from the end of the held pictures.
    while (EncodeAndWrite(nullptr, false, 0)) {
    }
    return;
  }
  // The H.264 drain makes at most 10000 calls. A failure while pictures are still held is recorded
  // as kNoEncoder.
  for (int guard = 0; encoder_ && H264DelayedFrames(encoder_) > 0 && guard < 10000; ++guard) {
    if (!EncodeAndWrite(nullptr, false, 0)) {
      Fail(RecordingResult::kNoEncoder);
      break;
    }
  }
}

bool RecordingPipeline::EncodeAndWrite(std::uint8_t* const* planes, bool key, std::int64_t pts) {
  if (hevc_) {
    // x265 signals the end of its held pictures by failing to give another.
    if (!(planes ? hevc_->Encode(planes, key, pts, &hevcUnit_) : hevc_->Drain(&hevcUnit_))) return false;
    // Encode can succeed with no output while x265 is still filling its look-ahead.
    if (!hevcUnit_.bytes.empty())
      WriteOutput(hevcUnit_.bytes.data(), static_cast<std::uint32_t>(hevcUnit_.bytes.size()), hevcUnit_.key,
                  hevcUnit_.pts);
    return true;
  }
  H264PictureParams params;
  // A key request forces an intra picture; every other picture is asked to be predicted, never
  // bidirectional.
  params.frameType = key ? kH264FrameIntra : kH264FramePredicted;
  params.pts = pts;
  H264Picture picture;
  picture.planes = planes;
  // size goes in as the buffer's capacity and comes back as the number of bytes written.
  picture.size = static_cast<std::uint32_t>(encoded_.size());
  picture.params = &params;
  if (H264Encode(encoder_, &picture, encoded_.data()) != 0) return false;
  // What comes out is an earlier picture: it carries its own timestamp.
  if (picture.size) WriteOutput(encoded_.data(), picture.size, params.keyFrame != 0, params.pts);
  return true;
}

void RecordingPipeline::EncodePicture(const QueuedFrame* frame) {
  // Planar frames skip conversion; the others are converted into the converter's own picture,
  // which is read below.
  const int converted =
      frame->planar ? 0 : converter_->Convert(frame->pixels.data(), frame->width, frame->height, frame->format);
  if (converted != 0) {
    KV_LOG_WARNING(kModule, "a %dx%d frame could not be converted (%d); skipped", frame->width, frame->height,
                   converted);
    return;
  }
  if (!haveBase_) {
    // The first frame that converts becomes time 0.
    baseTick_ = frame->tickMs;
    haveBase_ = true;
  }
  // Timestamps must rise strictly: the writer joins parts with the same time.
  std::int64_t pts = frame->tickMs - baseTick_;
  // Ticks of 100, 100 and 99 with a base of 100 give 0, 1 and 2.
  if (pts <= lastPts_) pts = lastPts_ + 1;
  lastPts_ = pts;

  // A planar frame is already the encoder's picture; the queue keeps it until encoded.
  std::uint8_t* y = frame->planar ? const_cast<std::uint8_t*>(frame->pixels.data()) : converter_->Picture();
  // Offsets of the planes within one contiguous I420 picture: for 1920x1080, U starts at 2073600
  // and V at 2073600 + 518400.
  const std::size_t luma = static_cast<std::size_t>(config_.width) * config_.height;
  const std::size_t chroma = static_cast<std::size_t>((config_.width + 1) / 2) * ((config_.height + 1) / 2);
  std::uint8_t* planes[3] = {y, y + luma, y + luma + chroma};
  // Key pictures follow the frame count, not time: with an interval of 30, frames 0, 30, 60 and so
  // on are forced intra. Frames that fail to convert do not advance the count, but frames the
  // encoder fails on do.
  const bool key = framesEncoded_ % settings_.keyFrameInterval == 0;
  ++framesEncoded_;
  if (!EncodeAndWrite(planes, key, pts))
    KV_LOG_WARNING(kModule, "the encoder failed on frame %lld; skipped", framesEncoded_ - 1);
}

void RecordingPipeline::WriteOutput(const std::uint8_t* data, std::uint32_t size, bool key, std::int64_t timeMs) {
  // Sound is written up to this picture's time first, so sound and video samples go into the file
  // in time order.
  WriteAudioUpTo(timeMs);
  // x264 puts its parameter sets in front of the first picture; x265 gave them at open.
  const ParameterSetSplit split = hevc_ ? ParameterSetSplit() : SplitParameterSets(data, size);
  // When the unit begins with an SPS and a PPS, they become the track's decoder configuration and
  // are cut off the sample. If 4 bytes or fewer remain after them, no sample is written.
  if (split.configBytes > 0) {
    MP4TrackData config{videoTrack_, data, static_cast<std::uint32_t>(split.configBytes)};
    const int result = MP4MuxerSetProperty(writer_, MP4_MUX_DECODER_CONFIG, &config, sizeof config);
    if (result != 0) Fail(RecordingStatus::Mp4(result));
    data += split.restOffset;
    size -= static_cast<std::uint32_t>(split.restOffset);
    if (size <= 4) return;
  }
  // The writer turns four-byte start codes into lengths; a picture that begins with a
  // three-byte one gets the missing zero.
  if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) {
    // widened_ is reused from picture to picture, so after the first few pictures it seldom needs
    // to allocate.
    widened_.resize(static_cast<std::size_t>(size) + 1);
    widened_[0] = 0;
    std::memcpy(widened_.data() + 1, data, size);
    data = widened_.data();
    size += 1;
  }
  MP4SampleInfo info{};
  info.size = size;
  // Decode and presentation times are equal because no B-pictures are made. Both are stored as
  // 32-bit milliseconds.
  info.decodeTime = static_cast<std::int32_t>(timeMs);
  info.presentTime = static_cast<std::int32_t>(timeMs);
  info.duration = options_.frameDurationMs;
  info.keyFrame = key ? 1 : 0;
  const int result = MP4MuxerWriteSample(writer_, videoTrack_, data, &info);
  if (result != 0) {
    Fail(RecordingStatus::Mp4(result));
    return;
  }
  // The spacing between the last two pictures gives the last picture's length at Close when the
  // options set no frame duration.
  if (lastVideoTime_ >= 0) lastSpacing_ = timeMs - lastVideoTime_;
  lastVideoTime_ = timeMs;
  ++framesWritten_;
}

// Reads the next sound sample into audioBuffer_ and holds it as pending. When the buffer is too
// small, it grows to the size the reader reports and the read is tried again.
bool RecordingPipeline::ReadAudioSample() {
  for (;;) {
    MP4SampleInfo info{};
    const int result = MP4SpliterReadSample(reader_, audioTrack_, audioBuffer_.data(),
                                            static_cast<std::uint32_t>(audioBuffer_.size()), &info);
    if (result == MP4_ERR_SAMPLE_BUFFER && info.size > audioBuffer_.size() && info.size <= kLargestAudioSample) {
      try {
        audioBuffer_.resize(info.size);
      } catch (const std::bad_alloc&) {
        audioEnded_ = true;
        return false;
      }
      continue;
    }
    // Any other reader failure ends the sound until the next SeekAudio.
    if (result != 0) {
      audioEnded_ = true;
      return false;
    }
    // Times become relative to the seek point: a sample at 5040 ms after a seek that reached 5000
    // ms gets 40.
    info.decodeTime -= audioStartOffset_;
    info.presentTime -= audioStartOffset_;
    // Samples at or past the end limit end the sound. Samples with negative times, from before the
    // seek point, are still kept.
    if (audioEndLimit_ != 0xFFFFFFFF && info.decodeTime >= 0 &&
        static_cast<std::uint32_t>(info.decodeTime) >= audioEndLimit_) {
      audioEnded_ = true;
      return false;
    }
    pendingAudio_ = info;
    audioPending_ = true;
    return true;
  }
}

void RecordingPipeline::WriteAudioUpTo(std::int64_t timeMs) {
  // Called by the worker for each picture and by Close after the worker has been joined; the lock
  // keeps SeekAudio and SetAudioEndLimit from changing the reader state midway.
  std::lock_guard<std::mutex> lock(audioMutex_);
  while (reader_ && audioTrack_ != 0 && !audioEnded_) {
    if (audioPending_) {
      // A pending sample is written only once the video has reached its end: a sample at 1000 ms
      // lasting 21 ms waits for a picture at 1021 ms or later.
      if (timeMs < static_cast<std::int64_t>(pendingAudio_.decodeTime) + pendingAudio_.duration) break;
      audioPending_ = false;
      const int result = MP4MuxerWriteSample(writer_, writerAudioTrack_, audioBuffer_.data(), &pendingAudio_);
      if (result != 0) {
        Fail(RecordingStatus::Mp4(result));
        audioEnded_ = true;
        break;
      }
      ++audioSamplesWritten_;
    }
    // After a write, or when nothing was pending, the next sample is read; the loop stops at the
    // first sample that ends past timeMs, or when the sound ends.
    if (!ReadAudioSample()) break;
  }
}

void RecordingPipeline::Fail(RecordingStatus status) {
  // Only the first error is kept and logged, and Close returns it in place of its own results.
  if (firstError_.Ok()) {
    firstError_ = status;
    const int code = status.Code();
    KV_LOG_ERROR(kModule, "writing %s failed: %s (%d)", outputPath_.c_str(), MP4ErrorText(code), code);
  }
}

RecordingStatus RecordingPipeline::Close() {
  // A second Close, or a Close after a failed Open, does nothing.
  if (!open_) return RecordingResult::kOk;
  open_ = false;
  // The worker writes to the writer, so it must finish, including the encoder's drain, before the
  // sound tail and the finalize below.
  queue_->Close();
  if (worker_.joinable()) worker_.join();
  // The sound runs on to the end of the last picture.
  if (lastVideoTime_ >= 0) {
    // A last picture at 9980 ms with a spacing of 33 ms writes sound up to 10013 ms.
    const std::int64_t last = options_.frameDurationMs ? options_.frameDurationMs : lastSpacing_;
    WriteAudioUpTo(lastVideoTime_ + last);
  }
  const long long dropped = queue_->Dropped();
  KV_LOG_INFO(kModule, "%s: frames pushed %lld, written %lld, dropped %lld (queue full), sound samples %lld",
              outputPath_.c_str(), queue_->Pushed(), framesWritten_.load(), dropped, audioSamplesWritten_.load());
  if (dropped > 0)
    KV_LOG_WARNING(kModule, "%lld frames were dropped because the encoder fell behind", dropped);

  RecordingStatus result = firstError_;
  // With no video sample written, the writer is destroyed without being finalized and the file is
  // removed; the result is kNothingWritten unless an error came first.
  if (framesWritten_ == 0) {
    MP4MuxerDestroy(writer_);
    writer_ = nullptr;
    if (result.Ok()) result = RecordingResult::kNothingWritten;
  } else {
    const int finished = MP4MuxerFinalize(writer_);
    writer_ = nullptr;
    // Errors from finalizing and closing are returned only when nothing failed earlier.
    if (result.Ok()) result = RecordingStatus::Mp4(finished);
  }
  if (output_) {
    const int closed = MP4BufferedFileClose(output_);
    output_ = nullptr;
    if (result.Ok()) result = RecordingStatus::Mp4(closed);
  }
  if (framesWritten_ == 0) ::unlink(outputPath_.c_str());
  ReleaseAll();
  return result;
}

void RecordingPipeline::ReleaseAll() {
  // Only what Open made and Close has not yet released; an unfinished output is removed.
  if (writer_) {
    MP4MuxerDestroy(writer_);
    writer_ = nullptr;
  }
  if (output_) {
    MP4BufferedFileClose(output_);
    output_ = nullptr;
    ::unlink(outputPath_.c_str());
  }
  if (scratch_) {
    MP4BufferedFileClose(scratch_);
    scratch_ = nullptr;
  }
  if (reader_) {
    MP4SpliterClose(reader_);
    reader_ = nullptr;
  }
  // H264Close accepts null, so this also covers the HEVC case and an encoder that was never
  // opened.
  H264Close(encoder_);
  encoder_ = nullptr;
  hevc_.reset();
  // Cleared so that the next Open's FollowSource can take a sound track again.
  audioTrack_ = 0;
}

}  // namespace kv
