/*
 * Maps the library's numeric result codes to fixed English messages for display or logging. The
 * returned strings are literals with static lifetime, so callers never free them, and any code the
 * switch does not name gets the default text.
 */
#include "mp4/mp4_common.h"

extern "C" const char* MP4ErrorText(int code) {
  switch (code) {
    case MP4_OK:
      return "success";
    case MP4_ERR_ARGUMENT:
      return "bad argument or unusable track";
    case MP4_ERR_MEMORY:
      return "out of memory";
    case MP4_ERR_DESC_BUFFER:
      return "buffer too small";
    case MP4_ERR_SAMPLE_BUFFER:
      return "sample buffer too small";
    case MP4_ERR_STREAM_END:  // the same number as MP4_FILE_ERR_SEEK
      return "the data ended early, or a seek failed";
    case MP4_ERR_BOX_CUT:
      return "the file ends inside a box";
    case MP4_ERR_FORMAT:
      return "not a usable MP4 file (no movie box or no usable track)";
    case MP4_ERR_NO_MORE:
      return "no more samples";
    case MP4_ERR_MOOV_LATER:
      return "the movie box lies after the media data";
    case MP4_FILE_ERR_READ:
      return "file read failed";
    case MP4_FILE_ERR_WRITE:
      return "file write failed";
    // Codes outside the named set, including any added later, land here rather than returning
    // null.
    default:
      return "unknown error";
  }
}
