#pragma once
// Decodes a JPEG photo for display: rows of 4-byte B, G, R, A pixels (A = 255), top
// row first, at 1/1, 1/2, 1/4 or 1/8 of its size. The reduced sizes come from
// libjpeg-turbo's DCT scaling, which drops the fine detail while decoding instead of
// decoding the whole picture and shrinking it afterwards. Rows come in strips, so a
// caller can pass them on (to a texture) without ever holding the whole picture.
// Errors come back as JpegCode values; nothing here ends the process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "calib/jpeg_codec.h"

namespace kv {

class JpegPixelDecoder {
 public:
  JpegPixelDecoder();
  ~JpegPixelDecoder();
  JpegPixelDecoder(const JpegPixelDecoder&) = delete;
  JpegPixelDecoder& operator=(const JpegPixelDecoder&) = delete;

  // Reads the headers from the open file (which must stay open). kOk or a failure.
  JpegCode Open(std::FILE* file);
  // The picture's size as stored.
  int Width() const;
  int Height() const;
  // False for colour spaces the decoder cannot turn into B, G, R (CMYK, YCCK).
  bool ColoursSupported() const;
  // The size of the picture decoded at 1/denominator (1, 2, 4 or 8): the stored
  // size divided and rounded up. 0 x 0 before Open or for another denominator.
  void ScaledSize(int denominator, int* width, int* height) const;
  // Bytes the decoder itself holds for a progressive or multi-scan photo (its
  // whole-picture coefficient buffer, the same at every scale); 0 for a single scan.
  std::size_t WorkingBytes() const;

  // Starts decoding at 1/denominator. kOk or a failure.
  JpegCode Start(int denominator);
  // Decodes up to maxRows further rows into out, rows `stride` bytes apart (at least
  // the width being decoded x 4). *rows receives the rows written (0 at the end). kOk or a
  // failure; after a failure every later call returns the same code.
  JpegCode ReadRows(std::uint8_t* out, std::size_t stride, int maxRows, int* rows);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kv
