#pragma once
// The large photos of current two-lens cameras, made at test time: a 12000 x 6000
// panorama and an 11968 x 5984 double-fisheye camera photo with its calibration
// block, each drawn at 1/8 of its size and scaled up while encoded (about a second).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/samplegen/sample_files.h"

namespace kv::test {

constexpr int kLargePanoramaWidth = 12000, kLargePanoramaHeight = 6000;
constexpr int kLargeCameraWidth = 11968, kLargeCameraHeight = 5984;

inline std::string WriteLargePanorama(const std::string& path) {
  return samplegen::WritePanoramaPhoto(path, kLargePanoramaWidth, kLargePanoramaHeight, 8);
}

inline std::string WriteLargeCameraPhoto(const std::string& path) {
  samplegen::PhotoLayout layout;
  layout.drawDivisor = 8;
  return samplegen::WriteCameraPhoto(path, samplegen::DefaultSetup(2), kLargeCameraWidth, kLargeCameraHeight, layout);
}

// The first `fraction` of a file's bytes as a new file: a photo cut off in transfer.
inline bool WriteTruncatedCopy(const std::string& from, const std::string& to, double fraction) {
  std::ifstream in(from, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return false;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() * fraction));
  return static_cast<bool>(out);
}

}  // namespace kv::test
