#pragma once
// Small camera files built byte by byte for the calibration tests.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "calib/calib_block.h"
#include "calib/camera_para.h"
#include "tools/samplegen/jpeg_file.h"
#include "tools/samplegen/mp4_boxes.h"
#include "tools/samplegen/sample_files.h"

namespace kv::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Box(const char (&type)[5], const Bytes& payload) { return samplegen::MakeBox(type, payload); }

// A box with a size field that lies.
inline Bytes RawBox(std::uint32_t size, const char* type, const Bytes& payload) {
  Bytes b = Be32(size);
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

inline Bytes Ftyp() { return Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0}); }

// ftyp, a small mdat, and a moov whose first child is a user-data box with the block.
inline Bytes Mp4WithBlock(const Bytes& block) {
  return Cat({Ftyp(), Box("mdat", Bytes(64, 0x11)),
              Box("moov", Cat({samplegen::MakeUserDataBox(block), Box("mvhd", Bytes(100, 0))}))});
}

// A JPEG-looking file: SOI, APP0, optional extra segments, EXIF APP1 with the block, EOI.
inline Bytes JpegWithBlock(const Bytes& block, int extraBefore = 0) {
  Bytes out = {0xFF, 0xD8};
  Bytes app0 = samplegen::MakeAppSegment(0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  out.insert(out.end(), app0.begin(), app0.end());
  for (int i = 0; i < extraBefore; ++i) {
    Bytes s = samplegen::MakeAppSegment(2, Bytes(20, 0x42));
    out.insert(out.end(), s.begin(), s.end());
  }
  Bytes exif = samplegen::MakeExifSegment(block);
  out.insert(out.end(), exif.begin(), exif.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

inline std::string WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A block for a setup, with a hand-made setup default of the given camera type.
inline Bytes BlockOf(int cameraType) { return samplegen::BlockFor(samplegen::DefaultSetup(cameraType)); }

}  // namespace kv::test
