#pragma once
// Edits of a finished movie box (moov): a box added to the video track, and every
// chunk offset moved by the distance the media data moves when the movie box goes
// in front of it. 32-bit chunk offset tables that would overflow become 64-bit ones.
// Its walk is its own, beside the MP4 reader's (both read box headers through
// bmff/box_header.h): it rebuilds the boxes it walks, which a reader never does.
#include <cstdint>
#include <string>
#include <vector>

namespace kv::transcode {

struct MoovEdit {
  std::vector<std::uint8_t> videoTrakBox;  // a whole box appended to the first video trak; may be empty
  std::int64_t chunkOffsetShift = 0;       // added to every chunk offset
};

// The edited movie box, whole. False with *error when the box cannot be parsed (a
// child running past its parent, a broken chunk offset table) or has no video track
// while a box is to be added to it.
bool EditMovieBox(const std::vector<std::uint8_t>& moov, const MoovEdit& edit, std::vector<std::uint8_t>* out,
                  std::string* error);

// A whole uuid box: size, "uuid", the 16-byte extended type, then the payload.
std::vector<std::uint8_t> MakeUuidBox(const std::uint8_t (&uuid)[16], const std::vector<std::uint8_t>& payload);

}  // namespace kv::transcode
