#pragma once
// Finishing the file: the movie box (after the media data, or before it with the media
// data moved behind it) and the patched mdat header.
#include "mp4/muxer_types.h"

namespace kv::mp4 {

int WriteMovieAndPatch(MP4Muxer& muxer);

}  // namespace kv::mp4
