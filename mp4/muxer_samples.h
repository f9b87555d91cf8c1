#pragma once
// Taking samples in: the file header, start-code conversion, joining of access units,
// the sample tables and the chunks.
#include "mp4/muxer_types.h"

namespace kv::mp4 {

// ftyp, free and an mdat header of size 0, at offset 0.
int WriteFileHeader(MP4Muxer& muxer);

int WriteTrackSample(MP4Muxer& muxer, MuxTrack& track, const std::uint8_t* data, const MP4SampleInfo& info);

// At finalise: the pending access unit, the last sample's duration and the last chunk.
int FinishTrack(MP4Muxer& muxer, MuxTrack& track);

}  // namespace kv::mp4
