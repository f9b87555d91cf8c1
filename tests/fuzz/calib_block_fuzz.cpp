// The block decoder (sync word, base64, cipher) and the entry list: the input is
// taken once as a metadata payload and once as an already deciphered entry list,
// since random bytes seldom survive the cipher.
#include <cstdint>
#include <cstring>
#include <vector>


#include "calib/calib_block.h"
#include "calib/calibration.h"
#include "calib/camera_para.h"
#include "calib/fisheye_mapping.h"
#include "calib/lens_models.h"
#include "calib/record_scaling.h"

namespace {

// Every grid point must be a number inside the frame.
void CheckGrid(const std::vector<float>& grid, float maxX, float maxY) {
  for (size_t i = 0; i < grid.size(); i += 2)
    if (!(grid[i] >= 0 && grid[i] <= maxX && grid[i + 1] >= 0 && grid[i + 1] <= maxY)) __builtin_trap();
}

// Decoded records go on through the grid builders, as the player would use them.
void BuildGrids(const kv::TlvEntry& e) {
  if (e.length == kv::kSingleParaBytes) {
    const kv::SingleFisheyeCameraPara p = kv::SingleParaFromBytes(e.value);
    if (!kv::SingleRecordUsable(p)) return;
    const kv::ScaledCircle c = kv::ScaleSingleRecordForVideo(p, 1920, 1080);
    if (!(c.r > 0)) return;
    std::vector<float> grid(kv::kSingleGridFloats);
    kv::BuildSingleFisheyeGrid(1920, 1080, 180, 48, c.x, c.y, 192.0f, c.r, grid.data());
    CheckGrid(grid, 1919, 1079);
  } else if (e.length >= kv::kDoubleParaBytes) {
    const kv::DoubleFisheyeCameraPara p = kv::DoubleParaFromBytes(e.value);
    if (!kv::DoubleRecordUsable(p)) return;
    std::vector<float> front(kv::kDoubleGridFloats), back(kv::kDoubleGridFloats);
    kv::BuildDoubleFisheyeGrids(p, 2048, 1024, 181, 52, front.data(), back.data(),
                                kv::LensModelFlag(p.lLensModel));
    CheckGrid(front, 1023, 1023);
    CheckGrid(back, 2047, 1023);
  }
}

void UseEntries(const kv::Reader& reader) {
  for (std::uint16_t type : {kv::kEntryDeviceUuid, kv::kEntryCameraType, kv::kEntryCameraPara}) {
    const kv::TlvEntry* e = kv::FindTlvEntry(reader, type);
    if (!e) continue;
    if (type == kv::kEntryCameraPara) {
      BuildGrids(*e);
    } else {
      volatile std::uint8_t last = e->length ? e->value[e->length - 1] : 0;
      (void)last;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv::CalibrationPayload payload;
  payload.pData.assign(data, data + size);
  payload.lSize = static_cast<std::int32_t>(size);
  std::vector<std::uint8_t> plain;
  kv::Reader reader;
  if (kv::DecodeCalibrationBlock(payload, &plain) == kv::BlockResult::Ok &&
      kv::ParseTlvList(plain.data(), plain.size(), &reader) == 0)
    UseEntries(reader);

  std::vector<std::uint8_t> list(kv::kCalibSyncWord, kv::kCalibSyncWord + kv::kSyncWordLength);
  list.insert(list.end(), data, data + size);
  if (kv::ParseTlvList(list.data(), list.size(), &reader) == 0) UseEntries(reader);
  return 0;
}
