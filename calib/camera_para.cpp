#include "calib/camera_para.h"

#include <cstring>

namespace kv {

// The records are stored little-endian, as this machine lays them out; a copy of
// the bytes is the record.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");

SingleFisheyeCameraPara SingleParaFromBytes(const std::uint8_t* bytes) {
  SingleFisheyeCameraPara para;
  std::memcpy(&para, bytes, sizeof para);
  return para;
}

DoubleFisheyeCameraPara DoubleParaFromBytes(const std::uint8_t* bytes) {
  DoubleFisheyeCameraPara para;
  std::memcpy(&para, bytes, sizeof para);
  return para;
}

void SingleParaToBytes(const SingleFisheyeCameraPara& para, std::uint8_t* bytes) {
  std::memcpy(bytes, &para, sizeof para);
}

void DoubleParaToBytes(const DoubleFisheyeCameraPara& para, std::uint8_t* bytes) {
  std::memcpy(bytes, &para, sizeof para);
}

}  // namespace kv
