#pragma once
// The per-track sample index: built from the moov's sample tables, extended by
// movie fragments, and bounded by what the stream can hold.
#include <cstdint>

#include "mp4/reader_types.h"

namespace kv::mp4 {

// Indexes every track of the moov that the mode asks for; a track whose index cannot
// be built gets handler type 0.
void BuildTrackIndexes(MP4Spliter& reader);

// Builds one track's index from its sample tables. False when the tables are missing,
// inconsistent or claim more than the stream can hold.
bool BuildTableIndex(const MP4Spliter& reader, Track& track);

// How many samples a track may hold: a fixed ceiling (lower for a stream of unknown
// size), and never more samples than the stream has bytes.
std::uint64_t SampleLimit(const MP4Spliter& reader);

// True when the sample's data lies inside the stream (when its size is known).
bool SampleInStream(const MP4Spliter& reader, std::uint64_t offset, std::uint32_t size);

// Appends a sample and keeps the track's totals.
void AppendSample(Track& track, const SampleRecord& sample);

}  // namespace kv::mp4
