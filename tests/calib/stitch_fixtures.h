#pragma once
// Fixtures of the photo stitcher tests: camera photos of the sample scene taken by a
// camera turned in a known way, and picture comparisons.
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <cstdio>
extern "C" {
#include <jpeglib.h>
}

#include "calib/stitch_turn.h"
#include "tools/samplegen/camera_view.h"
#include "tools/samplegen/jpeg_file.h"
#include "tools/samplegen/sample_files.h"
#include "tools/samplegen/scene.h"

namespace kv::test {

constexpr double kPi = 3.14159265358979323846;

// A turn of the camera: the world direction (north, east, up) of each of the
// camera's own axes, as rows m[axis] for the camera's north, east and up.
struct CameraTurn {
  double m[3][3];
};
inline CameraTurn Upright() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

// How a camera was held when the stitch turn `t` brings its picture back upright:
// the turn's matrix itself, on the scene's axes (north, east, up) instead of the
// stitch's (east, up, front).
inline CameraTurn HeldAs(const StitchTurn& t) {
  double m[3][3];
  TurnMatrix(t, m);
  const int axis[3] = {2, 0, 1};
  CameraTurn c;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) c.m[a][b] = m[axis[a]][axis[b]];
  return c;
}

// The scene as a turned camera sees it in its own frame: the pixel of camera
// direction d shows the truth at the world direction of d. Same size as the truth,
// bilinear, wrapping around in azimuth.
inline QImage TurnedScene(const QImage& truth, const CameraTurn& t) {
  const QImage src = truth.convertToFormat(QImage::Format_RGB32);
  const int w = src.width(), h = src.height();
  QImage out(w, h, QImage::Format_RGB32);
  std::vector<double> sa(static_cast<size_t>(w)), ca(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) {
    const double az = (x + 0.5) / w * 2 * kPi - kPi;
    sa[static_cast<size_t>(x)] = std::sin(az);
    ca[static_cast<size_t>(x)] = std::cos(az);
  }
  for (int y = 0; y < h; ++y) {
    const double polar = (y + 0.5) / h * kPi;
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const double d[3] = {std::sin(polar) * ca[static_cast<size_t>(x)], std::sin(polar) * sa[static_cast<size_t>(x)],
                           std::cos(polar)};
      double world[3] = {0, 0, 0};
      for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < 3; ++k) world[k] += d[axis] * t.m[axis][k];
      const double u = (std::atan2(world[1], world[0]) + kPi) / (2 * kPi) * w - 0.5;
      const double v = std::acos(std::clamp(world[2], -1.0, 1.0)) / kPi * h - 0.5;
      const int x0 = static_cast<int>(std::floor(u)), y0 = std::clamp(static_cast<int>(std::floor(v)), 0, h - 1);
      const double fx = u - x0, fy = std::clamp(v - y0, 0.0, 1.0);
      const int xa = (x0 % w + w) % w, xb = (xa + 1) % w, yb = std::min(y0 + 1, h - 1);
      const QRgb* r0 = reinterpret_cast<const QRgb*>(src.constScanLine(y0));
      const QRgb* r1 = reinterpret_cast<const QRgb*>(src.constScanLine(yb));
      auto mix = [&](int shift) {
        auto c = [&](QRgb p) { return static_cast<double>((p >> shift) & 0xFF); };
        const double top = c(r0[xa]) * (1 - fx) + c(r0[xb]) * fx, bottom = c(r1[xa]) * (1 - fx) + c(r1[xb]) * fx;
        return static_cast<int>(top * (1 - fy) + bottom * fy + 0.5);
      };
      row[x] = qRgb(mix(16), mix(8), mix(0));
    }
  }
  return out;
}

// The scene's truth as the stitcher shows it: output pixel (x, y) looks through its
// centre, as the drawing's pixel (x, y) does. Drawn twice as large and averaged over
// the 2 x 2 pixels that make up each output pixel.
inline QImage TruthAtPixelCentres(int width, int height) {
  const QImage big = samplegen::DrawEquirectScene(2 * width, 2 * height).convertToFormat(QImage::Format_RGB32);
  QImage out(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    const QRgb* r0 = reinterpret_cast<const QRgb*>(big.constScanLine(2 * y));
    const QRgb* r1 = reinterpret_cast<const QRgb*>(big.constScanLine(2 * y + 1));
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int xa = 2 * x, xb = 2 * x + 1;
      auto avg = [&](int shift) {
        return static_cast<int>((((r0[xa] >> shift) & 0xFF) + ((r0[xb] >> shift) & 0xFF) + ((r1[xa] >> shift) & 0xFF) +
                                 ((r1[xb] >> shift) & 0xFF) + 2) / 4);
      };
      row[x] = qRgb(avg(16), avg(8), avg(0));
    }
  }
  return out;
}

// How EncodeWithLibjpeg codes a picture.
struct JpegOptions {
  int lumaH = 2, lumaV = 2;  // luma sampling factors against chroma's 1 x 1
  bool progressive = false;
  bool arithmetic = false;
  J_COLOR_SPACE space = JCS_YCbCr;  // JCS_YCbCr, JCS_GRAYSCALE or JCS_CMYK
  int quality = 95;
  // A progressive script of one scan per coefficient and bit (380 scans for YCbCr).
  bool manyScans = false;
};

// Encodes the picture with libjpeg in the form asked for: other samplings, scans,
// entropy coding and colour spaces than the sample generator writes.
inline std::vector<std::uint8_t> EncodeWithLibjpeg(const QImage& image, const JpegOptions& o) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(rgb.width());
  c.image_height = static_cast<JDIMENSION>(rgb.height());
  c.input_components = o.space == JCS_GRAYSCALE ? 1 : o.space == JCS_CMYK ? 4 : 3;
  c.in_color_space = o.space == JCS_YCbCr ? JCS_RGB : o.space;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, o.space);
  jpeg_set_quality(&c, o.quality, TRUE);
  if (o.space == JCS_YCbCr) {
    c.comp_info[0].h_samp_factor = o.lumaH;
    c.comp_info[0].v_samp_factor = o.lumaV;
  }
  c.arith_code = o.arithmetic ? TRUE : FALSE;
  if (o.progressive) jpeg_simple_progression(&c);
  std::vector<jpeg_scan_info> script;
  if (o.manyScans) {
    // DC in two bits, then every AC coefficient of every component alone, first its
    // high bits, then its last bit.
    script.push_back({c.num_components, {0, 1, 2, 3}, 0, 0, 0, 1});
    for (int al : {1, 0})
      for (int ci = 0; ci < c.num_components; ++ci)
        for (int k = 1; k < 64; ++k) script.push_back({1, {ci, 0, 0, 0}, k, k, al == 1 ? 0 : 1, al});
    script.insert(script.begin() + 1, {c.num_components, {0, 1, 2, 3}, 0, 0, 1, 0});
    c.scan_info = script.data();
    c.num_scans = static_cast<int>(script.size());
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(static_cast<size_t>(rgb.width()) * 4);
  while (c.next_scanline < c.image_height) {
    const std::uint8_t* in = rgb.constScanLine(static_cast<int>(c.next_scanline));
    for (int x = 0; x < rgb.width(); ++x) {
      const std::uint8_t r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
      if (o.space == JCS_GRAYSCALE) {
        row[static_cast<size_t>(x)] = static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
      } else if (o.space == JCS_CMYK) {
        const std::uint8_t cmyk[4] = {static_cast<std::uint8_t>(255 - r), static_cast<std::uint8_t>(255 - g),
                                      static_cast<std::uint8_t>(255 - b), 0};
        std::copy(cmyk, cmyk + 4, row.begin() + 4 * x);
      } else {
        std::copy(in + 3 * x, in + 3 * x + 3, row.begin() + 3 * x);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

// A camera photo of the scene with the setup's calibration block in its EXIF segment.
inline bool WritePhoto(const std::string& path, const samplegen::CameraSetup& setup, const QImage& picture,
                       const JpegOptions& options = JpegOptions()) {
  const samplegen::Bytes jpeg = EncodeWithLibjpeg(picture, options);
  return !jpeg.empty() &&
         samplegen::WriteFile(path, samplegen::InsertSegmentsAfterApp0(
                                        jpeg, {samplegen::MakeExifSegment(samplegen::BlockFor(setup))}));
}

// The photo a camera of that setup takes of the scene turned by `turn`.
inline bool WriteTurnedPhoto(const std::string& path, const samplegen::CameraSetup& setup, int width, int height,
                             const QImage& scene, const CameraTurn& turn) {
  const QImage seen = TurnedScene(scene, turn);
  return WritePhoto(path, setup, samplegen::CameraView(setup, width, height, true).Render(seen, 0.0));
}

// Peak signal-to-noise ratio of a against b (both the same size) over the RGB values
// of the pixels the mask admits, in dB.
inline double Psnr(const QImage& a, const QImage& b, const std::function<bool(int x, int y)>& mask) {
  const QImage pa = a.convertToFormat(QImage::Format_RGB32), pb = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  long long n = 0;
  for (int y = 0; y < pa.height() && y < pb.height(); ++y) {
    const QRgb* ra = reinterpret_cast<const QRgb*>(pa.constScanLine(y));
    const QRgb* rb = reinterpret_cast<const QRgb*>(pb.constScanLine(y));
    for (int x = 0; x < pa.width() && x < pb.width(); ++x) {
      if (!mask(x, y)) continue;
      for (int shift : {16, 8, 0}) {
        const double d = static_cast<double>((ra[x] >> shift) & 0xFF) - static_cast<double>((rb[x] >> shift) & 0xFF);
        sum += d * d;
      }
      n += 3;
    }
  }
  if (n == 0) return 0;
  const double mse = sum / static_cast<double>(n);
  return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The segments of a JPEG up to its first scan: (marker, offset of the marker).
struct Segment {
  int marker;
  std::size_t offset;
  std::size_t length;  // bytes after the marker, length field included
};
inline std::vector<Segment> JpegSegments(const std::vector<std::uint8_t>& b) {
  std::vector<Segment> out;
  if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) return out;
  out.push_back({0xD8, 0, 0});
  std::size_t at = 2;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const int marker = b[at + 1];
    const std::size_t length = (static_cast<std::size_t>(b[at + 2]) << 8) | b[at + 3];
    out.push_back({marker, at, length});
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return out;
}

}  // namespace kv::test
