#include "tools/samplegen/jpeg_file.h"

#include <turbojpeg.h>

#include <cstring>
#include <fstream>

namespace kv::samplegen {

Bytes EncodeJpeg(const QImage& image, int quality) {
  QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  tjhandle handle = tjInitCompress();
  if (!handle) return {};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int r = tjCompress2(handle, rgb.constBits(), rgb.width(), static_cast<int>(rgb.bytesPerLine()),
                      rgb.height(), TJPF_BGRX, &out, &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
  Bytes jpeg;
  if (r == 0) jpeg.assign(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

Bytes InsertSegmentsAfterApp0(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  std::size_t at = 2;
  if (jpeg[2] == 0xFF && jpeg[3] == 0xE0 && jpeg.size() >= 6)
    at = 4 + ((static_cast<std::size_t>(jpeg[4]) << 8) | jpeg[5]);
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  return out;
}

Bytes MakeAppSegment(int n, const Bytes& payload) {
  const std::size_t length = payload.size() + 2;
  Bytes s(4 + payload.size());
  s[0] = 0xFF;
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
  le32(8 + 2 + 12 + 4);                               // offset of the data
  le32(0);                                            // no next IFD
  p.insert(p.end(), makerNote.begin(), makerNote.end());
  return MakeAppSegment(1, p);
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace kv::samplegen
