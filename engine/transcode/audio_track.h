#pragma once
// The sound of a stitch job: its packets copied for the video's range, or, when an
// MP4 cannot hold its codec (PCM from a MOV), decoded, cut to the range sample by
// sample and encoded to AAC.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/transcode/job_parts.h"
#include "engine/transcode/media_input.h"
#include "engine/transcode/mp4_writer.h"
#include "engine/transcode/transcode_result.h"

namespace kv::transcode {

class AudioTrack {
 public:
  AudioTrack() = default;
  ~AudioTrack();
  AudioTrack(const AudioTrack&) = delete;
  AudioTrack& operator=(const AudioTrack&) = delete;

  // Adds the output's sound stream when the input has sound.
  TranscodeResult Open(const MediaInput& input, Mp4Writer& writer);
  bool Present() const { return out_ != nullptr; }

  // An input sound packet: the output packets it gives for the range [startUs,
  // endUs) of the input's time (startUs becomes 0) go to *out (owned by the caller).
  TranscodeResult Take(AVPacket* packet, std::int64_t startUs, std::int64_t endUs, std::vector<AVPacket*>* out);
  // The end of the input: what the encoder still holds.
  TranscodeResult Flush(std::vector<AVPacket*>* out);

 private:
  TranscodeResult Encode(AVFrame* frame, std::vector<AVPacket*>* out);
  void Retime(AVPacket* packet, std::int64_t startUs) const;
  TranscodeResult Drain(std::vector<AVPacket*>* out, bool final);

  const MediaInput* input_ = nullptr;
  AVStream* in_ = nullptr;
  AVStream* out_ = nullptr;
  bool copy_ = true;
  std::unique_ptr<AVCodecContext, CodecFree> decoder_, encoder_;
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  std::int64_t startUs_ = 0, endUs_ = 0;
  std::int64_t samplesOut_ = 0;  // samples handed to the encoder so far
  bool ended_ = false;           // the range's end was reached
  AVPacket* preroll_ = nullptr;  // the last copied-path packet before the range
};

}  // namespace kv::transcode
