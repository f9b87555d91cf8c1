#pragma once
// A thin layer over libx264: planar YUV 4:2:0 pictures in, H.264 access units (Annex B
// byte stream, start codes included) out. The caller fills a small configuration
// record, forces the type of each picture, owns the output buffer and gets back the
// timestamp and key flag of the picture that came out, which is not the one that went
// in: the encoder keeps a few pictures back for its look-ahead.
//
// One of the program's two routes into libx264, on purpose: this one feeds the
// program's own MP4 writer (mp4/mp4_muxer.h) sample by sample, with the picture types
// and timestamps the recording decides. The transcoder encodes through libavcodec,
// because its packets go to FFmpeg's muxer with the streams it copies.
#include <cstdint>

namespace kv {

// Rate and structure settings: thirteen words, of which the encoder reads three; the
// caller zeroes the rest.
struct H264EncoderSettings {
  std::uint32_t reserved0 = 0;
  std::uint32_t reserved1 = 0;
  std::uint32_t bitRate = 0;           // word 2: target average bit rate in bit/s
  std::uint32_t reserved3 = 0;
  float frameRate = 0;                 // word 4: frames per second
  std::uint32_t keyFrameInterval = 0;  // word 5: largest distance between key frames
  std::uint32_t reserved[7] = {};
};
static_assert(sizeof(H264EncoderSettings) == 13 * 4, "thirteen words");

struct H264EncoderConfig {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t frameSize = 0;  // bytes of one I420 picture; set by H264ComputeFrameSize
  const H264EncoderSettings* settings = nullptr;
};

// Picture types the caller asks for.
enum : std::int32_t {
  kH264FrameIntra = 0x1001,      // an intra picture (a key frame)
  kH264FramePredicted = 0x1003,  // a predicted picture
  // any other value: a bidirectional picture
};

struct H264PictureParams {
  std::int32_t frameType = kH264FramePredicted;  // in
  std::int64_t pts = 0;       // in: timestamp of the picture given, in milliseconds;
                              // out: timestamp of the picture returned
  std::int32_t keyFrame = 0;  // out: the picture returned is a key frame
};

struct H264Picture {
  // Y, U and V planes without padding (U and V of (width+1)/2 x (height+1)/2), or
  // null to take out a picture the encoder still holds.
  std::uint8_t* const* planes = nullptr;
  // in: bytes the output buffer holds; out: bytes of the access unit written (0 when
  // nothing came out yet).
  std::uint32_t size = 0;
  H264PictureParams* params = nullptr;
};

struct H264Encoder;

// A C-style interface with fixed results (0, or -1 for every failure, as x264's own
// calls give them), so the functions return int rather than a result enum.

// Stores width x height x 3 / 2 in the configuration; returns 0.
int H264ComputeFrameSize(H264EncoderConfig* config);
// Opens an encoder with the "fast" preset and the configuration's size, frame rate,
// key-frame interval and average bit rate. 0 with *encoder set; -1 when encoder is
// null, the configuration is incomplete or x264 refuses it.
int H264Open(const H264EncoderConfig* config, H264Encoder** encoder);
// Encodes one picture (or takes out a held one) into output. 0, or -1 when the
// encoder is missing, x264 fails, or the access unit does not fit the buffer (then
// nothing is written).
int H264Encode(H264Encoder* encoder, H264Picture* picture, std::uint8_t* output);
// Pictures the encoder still holds.
int H264DelayedFrames(H264Encoder* encoder);
// Closes the encoder (null is accepted); returns 0.
int H264Close(H264Encoder* encoder);

}  // namespace kv
