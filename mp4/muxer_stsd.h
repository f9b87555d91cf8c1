#pragma once
// The sample description box (stsd) of a track, with the sample entry its codec calls for.
#include <cstdint>
#include <vector>

#include "mp4/muxer_types.h"

namespace kv::mp4 {

std::vector<std::uint8_t> BuildStsd(const MuxTrack& track);

}  // namespace kv::mp4
