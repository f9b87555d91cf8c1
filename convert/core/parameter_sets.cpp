#include "convert/core/parameter_sets.h"

#include "mp4/annexb.h"

namespace kv {

using mp4::FindStartCode;

ParameterSetSplit SplitParameterSets(const std::uint8_t* data, std::size_t size) {
  ParameterSetSplit split;
  if (!data) return split;
  int seen = 0;  // 1 after the SPS, 2 after the PPS
  std::size_t code = FindStartCode(data, size, 0);
  while (code < size && code + 3 < size) {
    const int type = data[code + 3] & 0x1F;
    // A zero byte in front of the start code belongs to a four-byte start code.
    const std::size_t unitStart = code > 0 && data[code - 1] == 0 ? code - 1 : code;
    if (seen == 0 && type != 7) return split;
    if (seen == 1 && type != 8) return split;
    if (seen == 2 && type != 7 && type != 8) {
      split.configBytes = unitStart;
      split.restOffset = unitStart;
      return split;
    }
    if (type == 7 && seen == 0) seen = 1;
    else if (type == 8 && seen >= 1) seen = 2;
    code = FindStartCode(data, size, code + 3);
  }
  if (seen == 2) {
    // Nothing but parameter sets.
    split.configBytes = size;
    split.restOffset = size;
  }
  return split;
}

}  // namespace kv
