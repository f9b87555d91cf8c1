/*
 * Encodes QImage pictures to JPEG and builds metadata segments to splice into the result.
 * EncodeJpeg hands a whole RGB32 image to TurboJPEG. EncodeJpegScaledUp instead drives libjpeg one
 * scanline at a time, producing each output row through bilinear taps into the source, and turns
 * libjpeg errors into a longjmp back to CompressRows. The segment helpers build APPn and EXIF
 * segments as byte vectors, and InsertSegmentsAfterApp0 places them after SOI or the JFIF segment
 * before WriteFile stores the bytes.
 */
#include "tools/samplegen/jpeg_file.h"

#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace kv::samplegen {

Bytes EncodeJpeg(const QImage& image, int quality) {
  // RGB32 stores 0xffRRGGBB per 32-bit word, which is the byte order TJPF_BGRX describes on
  // little-endian hosts.
  QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  tjhandle handle = tjInitCompress();
  if (!handle) return {};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The row pitch is taken from the image rather than from width * 4.
  int r = tjCompress2(handle, rgb.constBits(), rgb.width(), static_cast<int>(rgb.bytesPerLine()),
                      rgb.height(), TJPF_BGRX, &out, &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
  Bytes jpeg;
  // out is allocated by tjCompress2 and released with tjFree on both paths.
  if (r == 0) jpeg.assign(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

namespace {

// pub comes first, so cinfo->err, which points at pub, can be cast back to the whole EncodeTrap.
struct EncodeTrap {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back to the setjmp in
// CompressRows.
[[noreturn]] void EncodeErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<EncodeTrap*>(cinfo->err)->jump, 1); }

// Where each output column or row samples the source: the two neighbours and the
// weight of the second, for centres aligned as a scaler aligns them.
struct Tap {
  int first, second;
  float weight;
};

std::vector<Tap> Taps(int source, int target) {
  std::vector<Tap> taps(static_cast<size_t>(target));
  for (int i = 0; i < target; ++i) {
    // Maps the centre of output pixel i into source pixel centres. For example, source 2, target 4
    // and i 1 give 1.5 * 2 / 4 - 0.5 = 0.25, so taps 0 and 1 with weight 0.25. Clamping at both
    // ends repeats the edge pixels.
    const double at = std::clamp((i + 0.5) * source / target - 0.5, 0.0, source - 1.0);
    const int first = static_cast<int>(at);
    taps[static_cast<size_t>(i)] = {first, std::min(first + 1, source - 1), static_cast<float>(at - first)};
  }
  return taps;
}

// The libjpeg part: only plain data crosses the jump.
bool CompressRows(jpeg_compress_struct* cinfo, EncodeTrap* trap, const QImage& rgb, const std::vector<Tap>& xs,
                  const std::vector<Tap>& ys, std::uint8_t* row, unsigned char** out, unsigned long* size,
                  int quality) {
  // setjmp returns nonzero when EncodeErrorExit jumps back, and the function then reports failure.
  // This frame holds only plain data, and the caller destroys cinfo either way.
  if (setjmp(trap->jump)) return false;
  // jpeg_mem_dest allocates the output buffer and keeps *out and *size up to date. The caller
  // frees the buffer with free.
  jpeg_mem_dest(cinfo, out, size);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  // jpeg_set_defaults must follow in_color_space, because it derives the JPEG colour space from
  // it.
  jpeg_set_defaults(cinfo);  // YCbCr 4:2:0
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  const size_t width = xs.size();
  // next_scanline counts the rows already written, so it indexes the vertical tap of the current
  // output row.
  while (cinfo->next_scanline < cinfo->image_height) {
    const Tap& ty = ys[cinfo->next_scanline];
    const QRgb* a = reinterpret_cast<const QRgb*>(rgb.constScanLine(ty.first));
    const QRgb* b = reinterpret_cast<const QRgb*>(rgb.constScanLine(ty.second));
    for (size_t x = 0; x < width; ++x) {
      const Tap& tx = xs[x];
      auto mix = [&](int shift) {
        auto channel = [&](QRgb p) { return static_cast<float>((p >> shift) & 0xFF); };
        const float top = channel(a[tx.first]) + (channel(a[tx.second]) - channel(a[tx.first])) * tx.weight;
        const float bottom = channel(b[tx.first]) + (channel(b[tx.second]) - channel(b[tx.first])) * tx.weight;
        // For example, top 100, bottom 200 and weight 0.25 give 125.
        return static_cast<std::uint8_t>(top + (bottom - top) * ty.weight + 0.5f);
      };
      row[x * 3] = mix(16);
      row[x * 3 + 1] = mix(8);
      row[x * 3 + 2] = mix(0);
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

Bytes EncodeJpegScaledUp(const QImage& image, int width, int height, int quality) {
  // Sizes above JPEG_MAX_DIMENSION are rejected before libjpeg sees them.
  if (image.isNull() || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
    return {};
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const std::vector<Tap> xs = Taps(rgb.width(), width), ys = Taps(rgb.height(), height);
  std::vector<std::uint8_t> row(static_cast<size_t>(width) * 3);
  jpeg_compress_struct cinfo;
  EncodeTrap trap;
  cinfo.err = jpeg_std_error(&trap.pub);
  trap.pub.error_exit = EncodeErrorExit;
  // libjpeg requires cinfo.err to be set before jpeg_create_compress.
  jpeg_create_compress(&cinfo);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool ok = CompressRows(&cinfo, &trap, rgb, xs, ys, row.data(), &out, &size, quality);
  // cinfo is destroyed after success or a jump alike. The memory buffer outlives it and is freed
  // separately.
  jpeg_destroy_compress(&cinfo);
  Bytes jpeg;
  if (ok && out) jpeg.assign(out, out + size);
  std::free(out);
  return jpeg;
}

Bytes InsertSegmentsAfterApp0(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  // The bytes must begin with the SOI marker FF D8, otherwise the result is empty.
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  std::size_t at = 2;
  // APP0's length field counts its own two bytes but not the marker, so the segment ends at 4 +
  // length. For example, a JFIF length of 16 puts the insertion point at 20.
  if (jpeg[2] == 0xFF && jpeg[3] == 0xE0 && jpeg.size() >= 6)
    at = 4 + ((static_cast<std::size_t>(jpeg[4]) << 8) | jpeg[5]);
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  return out;
}

Bytes MakeAppSegment(int n, const Bytes& payload) {
  // The length field counts its own two bytes plus the payload. It is 16 bits wide, so the payload
  // must stay within 65533 bytes.
  const std::size_t length = payload.size() + 2;
  Bytes s(4 + payload.size());
  s[0] = 0xFF;
  // n selects APPn, so n 1 gives FF E1.
  s[1] = static_cast<std::uint8_t>(0xE0 + n);
  s[2] = static_cast<std::uint8_t>(length >> 8);
  s[3] = static_cast<std::uint8_t>(length & 0xFF);
  if (!payload.empty()) std::memcpy(s.data() + 4, payload.data(), payload.size());
  return s;
}

Bytes MakeExifSegment(const Bytes& makerNote) {
  // "Exif" 0 0, then a little-endian TIFF header and one IFD with one entry: the
  // maker note (tag 0x927C, undefined bytes) stored right behind the IFD.
  Bytes p = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  // Values are appended little-endian to match the "II" TIFF header.
  auto le16 = [&](std::uint32_t v) {
    p.push_back(static_cast<std::uint8_t>(v));
    p.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto le32 = [&](std::uint32_t v) {
    le16(v & 0xFFFF);
    le16(v >> 16);
  };
  le16(1);                                            // entries
  le16(0x927C);                                       // maker note
  le16(7);                                            // undefined
  le32(static_cast<std::uint32_t>(makerNote.size()));  // count
  // TIFF offsets count from the "II" header. The IFD starts at 8, followed by 2 count bytes, one
  // 12-byte entry and the 4-byte next-IFD link, so the maker note starts at 26.
  le32(8 + 2 + 12 + 4);                               // offset of the data
  le32(0);                                            // no next IFD
  p.insert(p.end(), makerNote.begin(), makerNote.end());
  return MakeAppSegment(1, p);
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  // trunc replaces any existing file. The result is false if opening or writing failed.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace kv::samplegen
