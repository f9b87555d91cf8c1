#pragma once
// Small edits of MP4 files: putting metadata boxes into the movie header the way a
// camera writes them.
#include <cstdint>
#include <string>
#include <vector>

namespace kv::samplegen {

// A complete box: 32-bit size, four-character type, payload.
std::vector<std::uint8_t> MakeBox(const char (&type)[5], const std::vector<std::uint8_t>& payload);

// Inserts the box as the first child of moov. Chunk offsets are corrected when the
// media data follows the movie header. Returns an empty string or what went wrong.
std::string InsertFirstInMoov(const std::string& path, const std::vector<std::uint8_t>& box);

// Inserts the box at the end of the first video track's trak box.
std::string AppendToVideoTrak(const std::string& path, const std::vector<std::uint8_t>& box);

// A user-data box holding one child box of type "kvcb" with the given bytes.
std::vector<std::uint8_t> MakeUserDataBox(const std::vector<std::uint8_t>& block);

// The spherical-video uuid box with the given XML.
std::vector<std::uint8_t> MakeSphericalUuidBox(const std::string& xml);

}  // namespace kv::samplegen
