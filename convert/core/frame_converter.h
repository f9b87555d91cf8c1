#pragma once
// Turns one recorded frame (4-byte B, G, R, A pixels of any size) into the I420
// picture the encoder takes, through the companion library's rescale_csconvert. A
// frame of another shape than the output keeps its aspect: it is scaled to fit and
// the rest of the picture is black.
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

using RescaleFunction = int (*)(const unsigned char* src, unsigned char* dst, int srcWidth, int srcHeight,
                                int srcFormat, int dstWidth, int dstHeight, int flags);

// Opens libconvert.so (the given path, or beside the running program, then the
// system's search path) and resolves rescale_csconvert; null when either is missing.
// The library stays loaded.
RescaleFunction LoadRescaleFunction(const std::string& libraryPath = std::string());

// Where a width x height picture lands inside an output of outWidth x outHeight when
// its aspect is kept: even sizes and offsets, so the chroma planes line up.
struct FitRect {
  int x = 0, y = 0, width = 0, height = 0;
};
FitRect FitInside(int width, int height, int outWidth, int outHeight);

class FrameConverter {
 public:
  FrameConverter(RescaleFunction rescale, int outWidth, int outHeight);
  // The I420 picture: Y, then U, then V, each without padding.
  std::uint8_t* Picture() { return picture_.data(); }
  // Fills the picture from the frame; the converter's code, or -1 without one.
  int Convert(const std::uint8_t* pixels, int width, int height, int format);

 private:
  void FillBlack();

  RescaleFunction rescale_;
  int outWidth_, outHeight_;
  std::vector<std::uint8_t> picture_;
  std::vector<std::uint8_t> fitted_;  // the scaled frame before it is placed
  FitRect lastFit_;                   // the bars around it are black already
};

}  // namespace kv
