#pragma once
// The photo stitcher's JPEG codec over libjpeg: a decoder that delivers a photo's
// raw planes 16 rows at a time, and a writer of I420 planes that puts the panorama
// XMP segment right after the JFIF segment. Errors come back as codes; nothing here
// ends the process.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "calib/yuv_planes.h"

namespace kv {

// Codes of the codec (the stitcher passes them through).
enum class [[nodiscard]] JpegCode : int {
  kOk = 0,
  kCorrupt = 0x83001,      // not a JPEG, damaged data, or a stream the decoder refuses
  kTruncated = 0x83002,    // the file ends before the picture does
  kWriteFailed = 0x83003,  // the output could not be written
};

// The code as the integer it stands for (logs, printed results).
constexpr int ToCode(JpegCode code) { return static_cast<int>(code); }

// Rows a decoder strip holds.
constexpr int kJpegStripRows = 16;

// Scans a progressive photo may have; a stream with more is refused, so that a
// crafted file cannot keep the decoder busy for minutes.
constexpr int kJpegMaxScans = 256;

// How a photo samples its colour.
enum class JpegSampling {
  Yuv420,
  Yuv422,
  Yuv444,
  Other,  // grey, CMYK, RGB, or other sampling factors
};

class JpegStripDecoder {
 public:
  JpegStripDecoder();
  ~JpegStripDecoder();
  JpegStripDecoder(const JpegStripDecoder&) = delete;
  JpegStripDecoder& operator=(const JpegStripDecoder&) = delete;

  // Reads the headers from the open file (which must stay open). kOk or a failure.
  JpegCode Open(std::FILE* file);
  int Width() const;
  int Height() const;
  JpegSampling Sampling() const;
  // Bytes the decoder itself will hold for a progressive or multi-scan photo (its
  // whole-image coefficient buffer); 0 for a single-scan photo.
  std::size_t WorkingBytes() const;

  // Starts decoding; call after Open, once the caller accepts the size.
  JpegCode Start();
  // Decodes the next strip of up to 16 rows into the planes, laid out by the photo's
  // sampling (chroma half wide for 4:2:0 and 4:2:2, half high for 4:2:0), at most the
  // planes' sizes. *rows receives the luma rows of the strip (0 at the end).
  JpegCode ReadStrip(const YuvPlanes& planes, int* rows);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Quantisation tables of the writer for quality q (clamped to 1..100), in natural
// order: the tables of ITU-T T.81 Annex K scaled by s = 5000 / q below 50, else
// 200 - 2q; each entry (entry x s + 50) / 100 clamped to 1..255, chrominance with s
// capped at 240.
void JpegQuantTables(int quality, std::uint16_t luma[64], std::uint16_t chroma[64]);

// Writes the I420 picture (plane sizes from the view) as a baseline JPEG: SOI, JFIF
// APP0, the panorama XMP segment, quantisation and Huffman tables, SOF0, the scan,
// EOI. kOk or a failure.
JpegCode WriteI420Jpeg(std::FILE* file, const YuvPlanes& image, int quality);

}  // namespace kv
