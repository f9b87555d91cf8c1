#pragma once
// What a transcoder job returns. The values are those of the C interface's
// KV_TRANSCODE_* codes (engine/api/convert_api.h), which it passes on unchanged.
namespace kv::transcode {

enum class [[nodiscard]] TranscodeResult : int {
  kOk = 0,
  kBadArguments = -1001,     // the request (or the vector it came from) is not a valid job
  kInputUnreadable = -1002,  // missing, unreadable, truncated or corrupt input
  kNoVideo = -1003,          // the input has no video stream
  kNotCamera = -1004,        // stitching asked for, but no usable camera record
  kInputsDiffer = -1005,     // join: an input's codec parameters differ from the first's
  kWriteFailed = -1006,      // writing the output failed (disk full, I/O error)
  kStopped = -1007,          // stopped through the job's stop
  kBadList = -1008,          // join: the list cannot be read or is not in the list syntax
  kCodecFailed = -1009,      // a decoder or the encoder is missing or failed
  kNoMemory = -1010,         // memory ran out
  kEmptyRange = -1011,       // the range holds no frame (it starts past the end)
  kOutputFailed = -1013,     // the output cannot be created
  kNotSupported = -1014,     // synth_image
};

// The code as an integer (what the C interface and posted messages carry).
constexpr int ResultCode(TranscodeResult result) { return static_cast<int>(result); }

}  // namespace kv::transcode
