// JPEG metadata: the EXIF payload reader and the panorama XMP recogniser.
#include <cstdint>
#include <vector>

#include "calib/calib_block.h"
#include "calib/metadata_readers.h"
#include "calib/panorama_metadata.h"
#include "fuzz/fuzz_input.h"

// The same stream is passed to three readers in turn, so each starts wherever the previous one
// left the position. An empty input gives a null FILE*.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv::fuzz::InputStream in(data, size);
  kv::CalibrationPayload payload;
  if (kv::ReadJpegExifPayload(in.get(), &payload) == kv::ReaderCode::kOk) {
    std::vector<std::uint8_t> plain;
    kv::DecodeCalibrationBlock(payload, &plain);
  }
  kv::IsPanoramaJpeg(in.get());
  kv::ScanFileForBlock(in.get(), &payload);
  return 0;
}
