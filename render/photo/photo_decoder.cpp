/*
 * Turns a photo file into rows of 4-byte B, G, R, A pixels at a scale that fits a texture side
 * limit and a memory budget. Open reads the first three bytes to decide the route: a JPEG stream
 * goes to JpegPixelDecoder, which decodes at the chosen denominator, and anything else goes to
 * QImageReader, which reads the whole picture and shrinks it later. The calls must come in order:
 * Open once, ReduceScale only before the first ReadRows, then ReadRows until it yields no rows. A
 * failed ReadRows is remembered in failed_ and returned by every later call. DecodePhotoImage
 * drives this sequence to fill a single QImage.
 */
#include "render/photo/photo_decoder.h"

#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "calib/jpeg_codec.h"
#include "calib/jpeg_pixel_decoder.h"
#include "platform/log/log.h"

namespace kv {
namespace {

static_assert(QSysInfo::ByteOrder == QSysInfo::LittleEndian,
              "Format_RGB32 pixels are B, G, R, A bytes only on a little-endian machine");

// Tried from the largest scale down, so the first denominator that fits is the sharpest one
// allowed.
constexpr int kDenominators[] = {1, 2, 4, 8};

// Rounds up in long long, so side + denominator - 1 cannot overflow int: a 5-pixel side at 1/2
// gives 3, and 5984 at 1/8 gives 748.
long long ScaledSide(int side, int denominator) { return (static_cast<long long>(side) + denominator - 1) / denominator; }

// True when the file starts like a JPEG stream (SOI, then a marker).
bool StartsLikeJpeg(std::FILE* file) {
  // A file shorter than three bytes fails the read and is handed to Qt as a non-JPEG.
  unsigned char head[3] = {0, 0, 0};
  const bool jpeg = std::fread(head, 1, 3, file) == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  // Rewinding lets both the JPEG decoder and the caller's fclose start from a file at offset 0.
  std::rewind(file);
  return jpeg;
}

}  // namespace

// With maxSide 8192, a 11968 x 5984 photo fails at 1/1 on its width, so 1/2 is tried: 5984 x 2992
// at 4 bytes is about 71.6 MB plus workingBytes, under the 320 MiB budget, and the function
// returns 2.
int ChoosePhotoScale(int width, int height, std::size_t workingBytes, const PhotoLimits& limits) {
  // Callers treat 0 as kTooLarge, so a missing or negative size never reaches the division in
  // ScaledSide.
  if (width <= 0 || height <= 0) return 0;
  for (int d : kDenominators) {
    const long long w = ScaledSide(width, d), h = ScaledSide(height, d);
    if (limits.maxSide > 0 && (w > limits.maxSide || h > limits.maxSide)) continue;
    // The product is computed in unsigned long long so that a large side squared cannot wrap
    // before it is compared with the budget.
    const unsigned long long bytes = static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h) * 4 +
                                     workingBytes;
    if (bytes > limits.budgetBytes) continue;
    return d;
  }
  return 0;
}

PhotoDecoder::PhotoDecoder() = default;

PhotoDecoder::~PhotoDecoder() {
  jpeg_.reset();  // before its file
  if (file_) std::fclose(file_);
}

// Both decode routes derive the shown size from the stored size with the same rounding up, so
// Width and Height agree with ChoosePhotoScale.
void PhotoDecoder::SetScale(int denominator) {
  denominator_ = denominator;
  width_ = static_cast<int>(ScaledSide(storedWidth_, denominator));
  height_ = static_cast<int>(ScaledSide(storedHeight_, denominator));
}

PhotoDecodeResult PhotoDecoder::Open(const std::string& path, const PhotoLimits& limits) {
  // Once a file or an image is held, a second Open is refused instead of leaking or mixing state.
  if (file_ || !image_.isNull()) return PhotoDecodeResult::kUnreadable;  // one file per decoder
  file_ = std::fopen(path.c_str(), "rbe");
  if (!file_) return PhotoDecodeResult::kUnreadable;
  if (!StartsLikeJpeg(file_)) {
    std::fclose(file_);
    file_ = nullptr;
    return OpenWithQt(path, limits);
  }
  jpeg_ = std::make_unique<JpegPixelDecoder>();
  if (jpeg_->Open(file_) != JpegCode::kOk) return PhotoDecodeResult::kUnreadable;
  if (!jpeg_->ColoursSupported()) {
    // CMYK and YCCK photos: Qt's reader converts them, within its own limits.
    jpeg_.reset();
    std::fclose(file_);
    file_ = nullptr;
    return OpenWithQt(path, limits);
  }
  storedWidth_ = jpeg_->Width();
  storedHeight_ = jpeg_->Height();
  workingBytes_ = jpeg_->WorkingBytes();
  const int d = ChoosePhotoScale(storedWidth_, storedHeight_, workingBytes_, limits);
  if (d == 0) return PhotoDecodeResult::kTooLarge;
  SetScale(d);
  return PhotoDecodeResult::kOk;
}

// The whole picture is decoded at its stored size before the scale is chosen; 0 working bytes
// means only the shown pixels count against the budget.
PhotoDecodeResult PhotoDecoder::OpenWithQt(const std::string& path, const PhotoLimits& limits) {
  QImageReader reader(QString::fromStdString(path));
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    KV_LOG_DEBUG("render", "image reader: %s", reader.errorString().toStdString().c_str());
    return PhotoDecodeResult::kUnreadable;
  }
  storedWidth_ = image.width();
  storedHeight_ = image.height();
  const int d = ChoosePhotoScale(storedWidth_, storedHeight_, 0, limits);
  if (d == 0) return PhotoDecodeResult::kTooLarge;
  SetScale(d);
  // image_ is set only on success, so a failed Qt open leaves the decoder looking unopened to
  // ReduceScale and ReadRows.
  image_ = std::move(image);
  return PhotoDecodeResult::kOk;
}

// For a stored width of 5 at 1/2, a JPEG reports 0.5, while a Qt picture reports 3 / 5 = 0.6, its
// actual shrink. The guard on storedWidth_ avoids a division by zero before Open succeeds.
double PhotoDecoder::ScaleX() const {
  if (jpeg_ || storedWidth_ <= 0) return 1.0 / denominator_;
  return static_cast<double>(width_) / storedWidth_;
}

double PhotoDecoder::ScaleY() const {
  if (jpeg_ || storedHeight_ <= 0) return 1.0 / denominator_;
  return static_cast<double>(height_) / storedHeight_;
}

bool PhotoDecoder::ReduceScale() {
  // The scale is fixed once decoding starts, and it can only be changed after a successful Open.
  // From 1, three calls reach 8. The limits are not checked again.
  if (started_ || denominator_ >= 8 || (!jpeg_ && image_.isNull())) return false;
  SetScale(denominator_ * 2);
  return true;
}

PhotoDecodeResult PhotoDecoder::ReadRows(std::uint8_t* out, std::size_t stride, int maxRows, int* rows) {
  *rows = 0;
  if (failed_ != PhotoDecodeResult::kOk) return failed_;
  // Each row needs Width() x 4 bytes, so a shorter stride would make rows overlap.
  if (!out || maxRows <= 0 || stride < static_cast<std::size_t>(width_) * 4) return PhotoDecodeResult::kUnreadable;
  if (jpeg_) {
    if (!started_) {
      // The JPEG decoder starts lazily so that ReduceScale can still change denominator_ up to the
      // first read.
      const JpegCode r = jpeg_->Start(denominator_);
      if (r != JpegCode::kOk) return failed_ = PhotoDecodeResult::kUnreadable;
      started_ = true;
    }
    const JpegCode r = jpeg_->ReadRows(out, stride, maxRows, rows);
    if (r != JpegCode::kOk) {
      *rows = 0;
      // Truncated or corrupt data maps to kUnreadable; every other decoder code is reported as
      // kNoMemory.
      return failed_ = r == JpegCode::kTruncated || r == JpegCode::kCorrupt ? PhotoDecodeResult::kUnreadable
                                                                            : PhotoDecodeResult::kNoMemory;
    }
    rowsRead_ += *rows;
    return PhotoDecodeResult::kOk;
  }
  if (image_.isNull()) return PhotoDecodeResult::kUnreadable;
  if (!started_) {
    started_ = true;
    // Aspect ratio is ignored because width_ and height_ were each rounded up separately. Scaling
    // and conversion happen once, and the result replaces image_.
    QImage shown = denominator_ == 1
                       ? image_
                       : image_.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image_ = shown.convertToFormat(QImage::Format_RGB32);
    if (image_.isNull()) return failed_ = PhotoDecodeResult::kNoMemory;
  }
  const int count = std::min(maxRows, height_ - rowsRead_);
  for (int i = 0; i < count; ++i)
    std::memcpy(out + static_cast<std::size_t>(i) * stride, image_.constScanLine(rowsRead_ + i),
                static_cast<std::size_t>(width_) * 4);
  // count is 0 once every row has been read, which tells the caller the stream has ended.
  rowsRead_ += std::max(count, 0);
  *rows = std::max(count, 0);
  return PhotoDecodeResult::kOk;
}

QImage DecodePhotoImage(const std::string& path, const PhotoLimits& limits, PhotoDecodeResult* result) {
  PhotoDecodeResult ignored = PhotoDecodeResult::kOk;
  // r aliases the caller's result when one is given, so every early return reports its reason
  // through it.
  PhotoDecodeResult& r = result ? *result : ignored;
  PhotoDecoder decoder;
  r = decoder.Open(path, limits);
  if (r != PhotoDecodeResult::kOk) return QImage();
  QImage image(decoder.Width(), decoder.Height(), QImage::Format_RGB32);
  // A null image here means the full-size allocation failed.
  if (image.isNull()) {
    r = PhotoDecodeResult::kNoMemory;
    return QImage();
  }
  int y = 0;
  while (y < decoder.Height()) {
    int rows = 0;
    // Each call asks for all remaining rows; the decoder may return fewer, and the loop continues
    // from y.
    r = decoder.ReadRows(image.scanLine(y), static_cast<std::size_t>(image.bytesPerLine()), decoder.Height() - y,
                         &rows);
    if (r != PhotoDecodeResult::kOk) return QImage();
    if (rows == 0) break;
    y += rows;
  }
  // When rows stop before the last one, the picture is treated as cut short.
  if (y < decoder.Height()) {
    r = PhotoDecodeResult::kUnreadable;
    return QImage();
  }
  return image;
}

}  // namespace kv
