#pragma once
// H.264 and HEVC byte streams: NAL units behind start codes, their conversion to
// length-prefixed samples, and decoder configuration records built from parameter sets.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::mp4 {

struct NalUnit {
  const std::uint8_t* data;
  std::size_t size;
};

// Position of the next 00 00 01 at or after `from`; size when there is none. The one
// start-code scanner of the program: the muxer and the recording's parameter-set
// split both use it.
std::size_t FindStartCode(const std::uint8_t* data, std::size_t size, std::size_t from);

// True when the bytes begin with 00 00 01 or 00 00 00 01.
bool StartsWithStartCode(const std::uint8_t* data, std::size_t size);

// The NAL units of a byte stream (zero bytes in front of a start code are dropped).
std::vector<NalUnit> SplitNalUnits(const std::uint8_t* data, std::size_t size);

// Every NAL unit with a four-byte big-endian length in front instead of a start code.
void StartCodesToLengths(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

// AVCDecoderConfigurationRecord from byte-stream SPS and PPS units; empty without an SPS.
std::vector<std::uint8_t> BuildAvcConfig(const std::uint8_t* data, std::size_t size);

// HEVCDecoderConfigurationRecord from byte-stream VPS, SPS and PPS units; empty
// without an SPS.
std::vector<std::uint8_t> BuildHevcConfig(const std::uint8_t* data, std::size_t size);

}  // namespace kv::mp4
