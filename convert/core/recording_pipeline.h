#pragma once
// The recording pipeline: frames drawn by the renderer go in, an MP4 file with their
// H.264 (or HEVC) encoding and the played file's sound comes out. The thread that
// draws pushes copies of its frames into a bounded queue; a worker converts each to
// I420, encodes it and writes it, interleaved with the sound samples copied from the source from
// the playback time the recording began. Close encodes what is still queued, takes
// the encoder's held-back pictures out and finishes the file.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/core/frame_converter.h"
#include "convert/core/frame_queue.h"
#include "convert/core/h264_encoder.h"
#include "convert/core/hevc_encoder.h"
#include "engine/transcode/transcode_request.h"
#include "mp4/mp4_common.h"

struct MP4Spliter;
struct MP4Muxer;
struct MP4BufferedFile;

namespace kv {

struct RecordingOptions {
  int outputWidth = 1920;   // even
  int outputHeight = 960;   // even
  // The encoder's frame rate; 0: from the source's (see RecordingEncoderFrameRate).
  float encoderFrameRate = 0;
  std::uint32_t bitRate = 10485760;
  // H.264 through x264, or HEVC through libavcodec's libx265 (kNoHevcEncoder where
  // the FFmpeg libraries lack it).
  transcode::VideoCodec codec = transcode::VideoCodec::kH264;
  int keyFrameInterval = 30;
  // Frames the queue holds; 0: about one second of the source's frames.
  int queueFrames = 0;
  // A full queue makes the pusher wait instead of dropping the frame.
  bool waitWhenFull = false;
  // Milliseconds each frame lasts when known (the last frame's duration); 0: unknown.
  std::uint32_t frameDurationMs = 0;
  // Where rescale_csconvert comes from; empty: libconvert.so beside the program.
  std::string converterLibrary;
  // A pause before each frame is encoded, in milliseconds: stands in for a slow
  // machine in tests and benchmarks. 0 in use.
  int encodeDelayMs = 0;
};

// Why Open, SeekAudio or Close failed.
enum class [[nodiscard]] RecordingResult : int {
  kOk = 0,
  kBadArgument = -1,
  kNoConverter = -2,
  kNoEncoder = -3,
  kNothingWritten = -4,
  kNoMemory = -5,
  kMp4Failed = -6,  // the MP4 library failed; its own code is the status's mp4Code
  kNoHevcEncoder = -7,  // HEVC asked for and the FFmpeg libraries have no libx265
};

// What Open, SeekAudio and Close return: the result and, when the MP4 library failed,
// that library's code (an MP4_ERR_* or MP4_FILE_ERR_* value).
struct [[nodiscard]] RecordingStatus {
  RecordingStatus() = default;
  RecordingStatus(RecordingResult r) : result(r) {}  // implicit: a result alone is a status
  // The status of an MP4 library call: kOk for its 0, else kMp4Failed with the code.
  static RecordingStatus Mp4(int code) {
    RecordingStatus status;
    if (code != 0) {
      status.result = RecordingResult::kMp4Failed;
      status.mp4Code = code;
    }
    return status;
  }
  bool Ok() const { return result == RecordingResult::kOk; }
  // The status as the one integer the recording's callers log and pass on: 0, a
  // RecordingResult's value, or the MP4 library's code.
  int Code() const { return result == RecordingResult::kMp4Failed ? mp4Code : static_cast<int>(result); }

  RecordingResult result = RecordingResult::kOk;
  int mp4Code = 0;
};

// The encoder's frame rate for a source frame rate: half of it above 20 frames per
// second, the same from above 0 to 20, 30 when it is unknown.
float RecordingEncoderFrameRate(float sourceFrameRate);

class RecordingPipeline {
 public:
  RecordingPipeline();
  ~RecordingPipeline();  // closes a pipeline that is still open
  RecordingPipeline(const RecordingPipeline&) = delete;
  RecordingPipeline& operator=(const RecordingPipeline&) = delete;

  // Prepares the output: the source's sound track (when it is an MP4 file with one),
  // the writer, the encoder and the worker. A source that gives no usable video track
  // (a photo, a file the MP4 reader cannot read) gives a video-only recording.
  // Nothing is left running or written on failure.
  RecordingStatus Open(const std::string& sourcePath, const std::string& outputPath,
                       const RecordingOptions& options = RecordingOptions());
  bool HasAudio() const { return audioTrack_ != 0; }
  // Positions the sound at the playback time (ms) the recording begins; the time
  // reached becomes the sound's start.
  RecordingStatus SeekAudio(std::int32_t startMs);
  // Sound samples starting after this many milliseconds of output are not copied.
  void SetAudioEndLimit(std::uint32_t ms);

  // Queues a copy of the frame, stamped with the monotonic clock (or the given tick):
  // kQueued, kDropped because the queue is full, kRefused for a bad frame or once
  // closing, kNoMemory.
  FrameQueue::PushResult PushFrame(const std::uint8_t* bgra, int width, int height);
  FrameQueue::PushResult PushFrameAt(const std::uint8_t* bgra, int width, int height, std::int64_t tickMs);
  // Queues a frame already in the encoder's 4:2:0 planes at the output's size, written
  // by fill straight into the queue (BT.601 matrix, limited range, as the stream says);
  // kRefused for another size.
  FrameQueue::PushResult PushPlanesAt(int width, int height, std::int64_t tickMs, const FrameQueue::PlaneFiller& fill);

  // Encodes what is queued, drains the encoder, finishes the file. kNothingWritten
  // (and no file) when no frame was written; else the first error met. Safe to call
  // twice.
  RecordingStatus Close();

  // Figures.
  float EncoderFrameRate() const { return settings_.frameRate; }
  std::size_t QueueCapacity() const { return queue_ ? queue_->Capacity() : 0; }
  std::size_t QueuePeak() const { return queue_ ? queue_->Peak() : 0; }
  long long FramesPushed() const { return queue_ ? queue_->Pushed() : 0; }
  long long FramesDropped() const { return queue_ ? queue_->Dropped() : 0; }
  long long FramesWritten() const { return framesWritten_.load(); }
  long long AudioSamplesWritten() const { return audioSamplesWritten_.load(); }

 private:
  // The steps of Open; each returns what Open returns.
  RecordingStatus CreateWriter();
  void FollowSource(const std::string& sourcePath, MP4VideoDescription* video, MP4AudioDescription* audio);
  RecordingStatus AddTracks(const MP4VideoDescription& video, const MP4AudioDescription& audio);
  RecordingStatus OpenEncoder();
  RecordingStatus OpenHevcEncoder();

  void Worker();
  void EncodePicture(const QueuedFrame* frame);
  // One picture through the chosen encoder (null planes: a held one taken out); false
  // when the encoder fails or, for HEVC, holds nothing more. What came out, if
  // anything, is written.
  bool EncodeAndWrite(std::uint8_t* const* planes, bool key, std::int64_t pts);
  void WriteOutput(const std::uint8_t* data, std::uint32_t size, bool key, std::int64_t timeMs);
  void WriteAudioUpTo(std::int64_t timeMs);
  bool ReadAudioSample();
  void Fail(RecordingStatus status);
  void ReleaseAll();

  RecordingOptions options_;
  std::string outputPath_;
  RescaleFunction rescale_ = nullptr;

  // Source and writer: used by the worker while it runs, by Open and Close otherwise.
  MP4Spliter* reader_ = nullptr;
  MP4BufferedFile* output_ = nullptr;
  MP4BufferedFile* scratch_ = nullptr;
  MP4Muxer* writer_ = nullptr;
  std::uint32_t videoTrack_ = 0xFFFFFFFF;  // the writer's
  std::uint32_t writerAudioTrack_ = 0xFFFFFFFF;
  std::uint32_t audioTrack_ = 0;           // the source's; 0 without sound
  float sourceFrameRate_ = 0;

  // Sound: guarded by audioMutex_ (the caller seeks, the worker copies).
  std::mutex audioMutex_;
  std::vector<std::uint8_t> audioBuffer_;
  MP4SampleInfo pendingAudio_{};
  bool audioPending_ = false;
  bool audioEnded_ = false;
  std::int32_t audioStartOffset_ = 0;
  std::uint32_t audioEndLimit_ = 0xFFFFFFFF;

  // Encoding: the worker's alone while it runs.
  H264EncoderSettings settings_;
  H264EncoderConfig config_;
  H264Encoder* encoder_ = nullptr;
  std::unique_ptr<HevcEncoder> hevc_;  // instead of encoder_ for HEVC
  HevcAccessUnit hevcUnit_;
  std::vector<std::uint8_t> encoded_;
  std::vector<std::uint8_t> widened_;  // a picture given a four-byte start code
  std::unique_ptr<FrameConverter> converter_;
  std::int64_t baseTick_ = 0;
  bool haveBase_ = false;
  std::int64_t lastPts_ = -1;
  long long framesEncoded_ = 0;
  std::int64_t lastVideoTime_ = -1;
  std::int64_t lastSpacing_ = 0;
  RecordingStatus firstError_;

  std::unique_ptr<FrameQueue> queue_;
  std::thread worker_;
  std::atomic<long long> framesWritten_{0};
  std::atomic<long long> audioSamplesWritten_{0};
  bool open_ = false;
};

}  // namespace kv
