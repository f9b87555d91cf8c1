#pragma once
// Splits an encoded H.264 access unit that begins with its parameter sets (an SPS,
// NAL type 7, then a PPS, type 8) into those sets, which become the video track's
// decoder configuration, and the picture's own NAL units.
#include <cstddef>
#include <cstdint>

namespace kv {

struct ParameterSetSplit {
  std::size_t configBytes = 0;  // bytes of the leading SPS and PPS units (0: none)
  std::size_t restOffset = 0;   // where the remaining units begin
};

// configBytes is 0 unless the bytes begin with an SPS followed by a PPS.
ParameterSetSplit SplitParameterSets(const std::uint8_t* data, std::size_t size);

}  // namespace kv
