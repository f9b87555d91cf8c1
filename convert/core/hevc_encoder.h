#pragma once
// HEVC for the recording pipeline: planar YUV 4:2:0 pictures in, HEVC access units
// (Annex B byte stream, four-byte start codes) out, through libavcodec's libx265. The
// parameter sets (VPS, SPS, PPS) are given once at open, for the track's hvcC record,
// and not repeated in the stream. Like the H.264 layer beside it, pictures come out
// later than they go in (x265's look-ahead), each with its own timestamp and key flag;
// there are no B-pictures, so they come out in the order they went in.
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/core/h264_encoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace kv {

enum class [[nodiscard]] HevcOpenResult : int {
  kOk = 0,
  kNoEncoder = 1,  // the FFmpeg libraries here have no libx265 encoder
  kRefused = 2,    // the encoder refused the configuration
  kNoMemory = 3,
};

// An encoded picture: its bytes, timestamp (milliseconds, as given) and key flag.
struct HevcAccessUnit {
  std::vector<std::uint8_t> bytes;
  std::int64_t pts = 0;
  bool key = false;
};

class HevcEncoder {
 public:
  ~HevcEncoder();
  HevcEncoder(const HevcEncoder&) = delete;
  HevcEncoder& operator=(const HevcEncoder&) = delete;

  // Opens x265 with the "fast" preset from the same configuration record as the H.264
  // layer: its even size and its settings' frame rate, key-frame interval and average
  // bit rate. The stream says BT.709 primaries and transfer, the BT.601 matrix and
  // limited range, as the pipeline's converter makes its pictures.
  static HevcOpenResult Open(const H264EncoderConfig& config, std::unique_ptr<HevcEncoder>* encoder);

  // The VPS, SPS and PPS with their start codes.
  const std::vector<std::uint8_t>& ParameterSets() const { return parameterSets_; }

  // Encodes one picture (Y, U, V planes without padding); a key picture is an IDR.
  // Fills *unit with the picture that came out, if any (its bytes empty otherwise).
  // False when x265 fails.
  bool Encode(std::uint8_t* const* planes, bool key, std::int64_t pts, HevcAccessUnit* unit);
  // Takes out one held picture at the end; false when none is left or x265 fails.
  bool Drain(HevcAccessUnit* unit);

 private:
  HevcEncoder() = default;
  bool Receive(HevcAccessUnit* unit);

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<std::uint8_t> parameterSets_;
  bool draining_ = false;
};

}  // namespace kv
