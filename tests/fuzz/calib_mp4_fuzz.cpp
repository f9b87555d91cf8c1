// MP4 metadata walk: user data and spherical-video boxes, then the block decoder
// over whatever payload was found.
#include <cstdint>
#include <vector>

#include "calib/calib_block.h"
#include "calib/metadata_readers.h"
#include "calib/panorama_metadata.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv::fuzz::InputStream in(data, size);
  kv::CalibrationPayload payload;
  if (kv::ReadMp4UserData(in.get(), &payload) == kv::ReaderCode::kOk) {
    std::vector<std::uint8_t> plain;
    if (kv::DecodeCalibrationBlock(payload, &plain) == kv::BlockResult::Ok) {
      kv::Reader reader;
      kv::ParseTlvList(plain.data(), plain.size(), &reader);
    }
  }
  (void)kv::ReadMp4SphericalUuid(in.get(), &payload);
  kv::IsSphericalMp4(in.get());
  return 0;
}
