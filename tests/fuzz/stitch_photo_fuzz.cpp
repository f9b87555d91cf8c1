// The photo stitching engine on small inputs: camera photos whose JPEG data and
// calibration block are damaged in every way. The input goes through a file, as
// StitchPhotoFile reads paths; the rotation and quality level come from its size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calib/stitch_photo_file.h"

namespace {

// Pictures larger than this are skipped: the engine takes them, but a fuzzer that
// stitches 16384-pixel panoramas finds nothing more, only slower.
constexpr int kMaxSide = 512;

// True when some frame header anywhere in the data claims a side above kMaxSide
// (every position is looked at, as the decoder may skip bytes to find a marker).
bool ClaimsLargePicture(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i + 9 <= size; ++i) {
    if (data[i] != 0xFF) continue;
    const int m = data[i + 1];
    if (m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
    const int height = (data[i + 5] << 8) | data[i + 6], width = (data[i + 7] << 8) | data[i + 8];
    if (height > kMaxSide || width > kMaxSide) return true;
  }
  return false;
}

// The input and output files of this process, removed when it ends.
struct TempFiles {
  std::string input = Make("in"), output = Make("out");
  ~TempFiles() {
    unlink(input.c_str());
    unlink(output.c_str());
  }
  static std::string Make(const char* name) {
    std::string path = "/tmp/kv-stitch-fuzz-" + std::string(name) + "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
    return path;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TempFiles files;
  if (ClaimsLargePicture(data, size)) return 0;
  std::FILE* f = std::fopen(files.input.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  static const int kRotations[4] = {0, 90, 180, 270};
  (void)kv::StitchPhotoFile(files.input.c_str(), files.output.c_str(), kRotations[size % 4], 0,
                            static_cast<int>(size / 4 % 3));
  return 0;
}
