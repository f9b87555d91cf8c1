#pragma once
#include "mp4/reader_types.h"

namespace kv::mp4 {

// The top-level box walk: finds and reads the moov (and a first fragment), skipping
// media data. 0 when a moov was read, 0x81001 when none was found, 0x81005 when a
// streamed moov must be read later, or the code of the stream.
int WalkBoxes(MP4Spliter& reader);

// Reads the movie fragments from the next fragment position up to the end of the
// stream. 0 when samples were added, 0x81002 when none, 0x81001 for a broken fragment.
int ReadFragments(MP4Spliter& reader);

}  // namespace kv::mp4
