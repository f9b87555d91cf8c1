#pragma once
// Decodes a photo file for display, fitted to what the graphics can hold. JPEG files
// go through libjpeg-turbo: when the picture is larger than the texture limit or the
// memory budget allows, it is decoded at 1/2, 1/4 or 1/8 of its size by the
// decoder's DCT scaling (fast, the full size is never decoded). Other pictures
// (BMP, and files whose content is not a JPEG whatever their name) are read by
// Qt's image reader and shrunk to the same sizes when needed. Rows come out as
// 4-byte B, G, R, A pixels (A = 255), top row first, a strip at a time, so the
// caller can pass them to a texture without holding the whole picture. Used by the
// renderer (the player, the command-line tool) and by the flat photo view.
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kv {

class JpegPixelDecoder;

// The memory a shown photo may take: its pixels at 4 bytes each (as the texture
// holds them) plus what the decoder itself keeps while it works (the coefficient
// buffer of a progressive JPEG). 320 MiB: a 72-megapixel photo (11968 x 5984, about
// 273 MiB) is shown at full size; anything over about 83 megapixels at half size.
constexpr std::size_t kPhotoBudgetBytes = std::size_t{320} << 20;

// What a decoded photo must fit into.
struct PhotoLimits {
  int maxSide = 0;  // the largest width or height, the GL's texture limit; 0: none
  std::size_t budgetBytes = kPhotoBudgetBytes;
};

// Results of PhotoDecoder's operations.
enum class [[nodiscard]] PhotoDecodeResult : int {
  kOk = 0,
  kUnreadable = 1,  // missing, not a picture, damaged, truncated, or a kind no reader knows
  kTooLarge = 2,    // even at 1/8 of its size it exceeds the limits
  kNoMemory = 3,    // the picture could not be held
};

// The largest of the scales 1/1, 1/2, 1/4, 1/8 at which a width x height picture
// fits the limits: its denominator, or 0 when none does. workingBytes: what the
// decoder holds besides the picture, at any scale. A scaled side is the stored side
// divided and rounded up.
int ChoosePhotoScale(int width, int height, std::size_t workingBytes, const PhotoLimits& limits);

class PhotoDecoder {
 public:
  PhotoDecoder();
  ~PhotoDecoder();
  PhotoDecoder(const PhotoDecoder&) = delete;
  PhotoDecoder& operator=(const PhotoDecoder&) = delete;

  // Opens the file and chooses the scale to decode at (ChoosePhotoScale). A JPEG is
  // only looked at here (its headers); another picture is read whole.
  PhotoDecodeResult Open(const std::string& path, const PhotoLimits& limits);
  // Chooses the next smaller scale (the texture could not be made at this one);
  // false at 1/8 or once rows were read.
  bool ReduceScale();

  // The picture's size as stored in the file.
  int StoredWidth() const { return storedWidth_; }
  int StoredHeight() const { return storedHeight_; }
  // The size it decodes to, and the scale: decoded pixels per stored pixel are
  // 1 / Denominator() in both directions.
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Denominator() const { return denominator_; }
  // Decoded pixels per stored pixel, across and down: 1 / Denominator() for a JPEG
  // (its last decoded pixel may reach past the stored picture), Width() /
  // StoredWidth() and Height() / StoredHeight() for a picture shrunk by Qt.
  double ScaleX() const;
  double ScaleY() const;
  bool IsJpeg() const { return jpeg_ != nullptr; }

  // Decodes up to maxRows further rows into out, `stride` bytes apart (at least
  // Width() x 4). *rows receives the rows written, 0 at the end. kOk, or kUnreadable
  // when the data turns out damaged or cut (every later call too).
  PhotoDecodeResult ReadRows(std::uint8_t* out, std::size_t stride, int maxRows, int* rows);

 private:
  PhotoDecodeResult OpenWithQt(const std::string& path, const PhotoLimits& limits);
  void SetScale(int denominator);

  std::FILE* file_ = nullptr;
  std::unique_ptr<JpegPixelDecoder> jpeg_;
  QImage image_;  // a picture read by Qt, in 4-byte B, G, R, A order
  std::size_t workingBytes_ = 0;
  int storedWidth_ = 0, storedHeight_ = 0;
  int width_ = 0, height_ = 0;
  int denominator_ = 1;
  int rowsRead_ = 0;
  bool started_ = false;
  PhotoDecodeResult failed_ = PhotoDecodeResult::kOk;
};

// The whole picture at the size the limits allow, as a QImage of Format_RGB32 (a
// null image when it cannot be decoded); *result receives the PhotoDecodeResult.
QImage DecodePhotoImage(const std::string& path, const PhotoLimits& limits, PhotoDecodeResult* result = nullptr);

}  // namespace kv
