#pragma once
// The MP4 output of a job: FFmpeg's MP4 muxer writing through our own file layer,
// which leaves room behind the ftyp box so that the movie box can be put in front of
// the media data at the end without moving it (the file then streams at once), and
// which tells a failed write (disk full) apart from everything else.
//
// Layout while writing: ftyp, the reserved room, the media data, the movie box.
// Finish() takes the movie box from the end, adds the spherical-video XML box to the
// video track, moves the chunk offsets, and writes it into the room (the rest of the
// room becomes a free box); when it does not fit, the media data is moved up instead.
//
// One of the program's two MP4 writers, on purpose: jobs copy and re-encode other
// files' streams, whatever codecs and edit lists those carry, which FFmpeg's muxer
// handles; what the program encodes itself sample by sample (recordings, reframed
// videos) goes through its own writer (mp4/mp4_muxer.h).
extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/transcode/transcode_result.h"

namespace kv::transcode {

class Mp4Writer {
 public:
  Mp4Writer();
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // Creates (or truncates) the file. Refuses, before touching anything, a path that
  // is one of `inputs` (after links) or an existing file that is not a regular one.
  // reserveBytes: the room kept for the movie box. kOk, kOutputFailed or kNoMemory.
  TranscodeResult Create(const std::string& path, const std::vector<std::string>& inputs, std::int64_t reserveBytes);

  AVFormatContext* Format() const { return format_; }
  AVStream* NewStream();

  // Marks the video stream spherical for the sv3d/st3d boxes: the mapping and stereo
  // layout given (copied, with their sizes), or equirectangular and monoscopic when
  // null.
  bool MarkSpherical(AVStream* video, const std::uint8_t* mapping, std::size_t mappingSize,
                     const std::uint8_t* stereo, std::size_t stereoSize);

  // Writes the header.
  TranscodeResult Start();
  // Writes one packet (taken over), interleaved by time.
  TranscodeResult Write(AVPacket* packet);
  // Writes the trailer and puts the movie box, with the spherical XML box (a whole
  // uuid box) added to the video track, in front of the media data.
  TranscodeResult Finish(const std::vector<std::uint8_t>& xmlBox);
  // Closes the file without finishing it; remove: delete it as well.
  void Abandon(bool remove);

  // True once a write to the file failed.
  bool WriteFailed() const;

  // The room to reserve for a movie box of up to `samples` samples: each sample takes
  // at most about 45 bytes of tables (sizes, times, offsets, sync flags), plus the
  // fixed boxes.
  static std::int64_t ReserveFor(std::int64_t samples);
  // The sample entry a video stream of the codec is written with: 'hvc1' for HEVC
  // (parameter sets in the entry, the form every player recognises; the muxer's own
  // choice would be 'hev1'), else 0 for the muxer's usual one ('avc1' for H.264).
  static std::uint32_t SampleEntryTag(AVCodecID codec);

  struct File;  // the file layer (engine/transcode/mp4_writer.cpp)

 private:
  // What a failed muxer call (its AVERROR) means for the job: kWriteFailed after a
  // failed write to the file, kNoMemory, or kInputUnreadable (the muxer refused the data).
  TranscodeResult Code(int averror) const;

  std::unique_ptr<File> file_;
  AVFormatContext* format_ = nullptr;
  std::string path_;
  bool started_ = false;
};

}  // namespace kv::transcode
