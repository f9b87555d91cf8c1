// The block decoder (sync word, base64, cipher) and the entry list: the input is
// taken once as a metadata payload and once as an already deciphered entry list,
// since random bytes seldom survive the cipher.
#include <cstdint>
#include <cstring>
#include <vector>

#include "calib/calib_block.h"
#include "calib/camera_para.h"

namespace {

void UseEntries(const kv::Reader& reader) {
  for (std::uint16_t type : {kv::kEntryDeviceUuid, kv::kEntryCameraType, kv::kEntryCameraPara}) {
    const kv::TlvEntry* e = kv::FindTlvEntry(reader, type);
    if (!e) continue;
    if (type == kv::kEntryCameraPara && e->length == kv::kSingleParaBytes) {
      kv::SingleParaFromBytes(e->value);
    } else if (type == kv::kEntryCameraPara && e->length >= kv::kDoubleParaBytes) {
      kv::DoubleFisheyeCameraPara p = kv::DoubleParaFromBytes(e->value);
      if (kv::SeamPointCountValid(p)) {
        volatile float sum = 0;
        for (int i = 0; i < p.lPointNum; ++i) sum = sum + p.mstPf1[i].x1 + p.mstPf2[i].y2;
      }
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
