#pragma once
// The one description of a transcoder job: what the Converter, the Merger and the
// command-line tool build and Job::Run takes. The argument vectors of the C
// interface (engine/api/convert_api.h) are parsed into the same request.
#include <cstdint>
#include <string>
#include <vector>

#include "calib/stitch_turn.h"

namespace kv::transcode {

enum class JobKind { kStitch, kCut, kJoin };

// The video codec a stitch encodes with: H.264 through libx264, or HEVC (H.265)
// through libx265, written as 'hvc1'.
enum class VideoCodec { kH264, kHevc };

struct TranscodeRequest {
  JobKind kind = JobKind::kStitch;
  std::string input;   // the input file, or the list of a join
  std::string output;
  bool hasStart = false;
  std::int64_t startUs = 0;  // -ss
  bool hasLength = false;
  std::int64_t lengthUs = 0;  // -t
  // Encoding (stitch only); 0, -1 or empty: the encoder's default.
  VideoCodec codec = VideoCodec::kH264;  // -c:v libx264 | libx265
  std::int64_t bitRate = 0;  // bit/s
  int rateNum = 0, rateDen = 0;  // -r
  std::string profile;
  std::string preset;
  int refs = -1;
  int bFrames = -1;
  // How the camera was turned (0, 90, 180 or 270; stitch only, see calib/photo_stitcher.h).
  int rotation = 0;
  // The user's turn of the picture on top of the rotation (stitch only), baked into
  // the maps.
  StitchTurn turn;
  // Bring the two lenses' exposure and colour together (stitch only).
  bool matchLenses = true;
  // Sample the fisheye pictures with the sharper bicubic kernel (stitch only).
  bool highQuality = false;
};

// Checks argv (argv[0] the program name, the output last) and fills the request.
// False with *error naming the offending option when the vector is not one of the
// stitch, cut or join forms. Rotation, turn and the high-quality flag travel beside
// the vector and are left at their defaults.
bool ParseTranscodeArgs(int argc, const char* const* argv, TranscodeRequest* request, std::string* error);

// False with *error saying why when the request is not a job the transcoder runs:
// the same limits the vectors have (times, encoding values, which options go with
// which kind), a rotation of a stitch other than 0, 90, 180 or 270, a turn that is
// not finite, an empty path.
bool CheckTranscodeRequest(const TranscodeRequest& request, std::string* error);

// The request as the C interface's argument vector ("ffmpeg" first, the output last),
// in the order the Converter and the Merger have always written them; parsing it
// gives the request back (rotation, turn and flag aside).
std::vector<std::string> TranscodeArgs(const TranscodeRequest& request);

// The codec's name for people ("H.264", "HEVC"), its FFmpeg encoder ("libx264",
// "libx265"), and whether this FFmpeg has that encoder.
const char* CodecName(VideoCodec codec);
const char* EncoderName(VideoCodec codec);
bool EncoderAvailable(VideoCodec codec);

// The largest picture either codec takes at its highest level (6.2): 8192 x 4352
// luma samples, no side over 16888.
constexpr long long kMaxEncodedPixels = 8192LL * 4352;
constexpr int kMaxEncodedSide = 16888;
bool SizeEncodable(int width, int height);

// A time as the vectors write it: seconds ("12", "12.5") or "HH:MM:SS[.fff]" (also
// "MM:SS"). False for anything else, a negative time or one beyond 1000 hours.
bool ParseTimeText(const std::string& text, std::int64_t* microseconds);

}  // namespace kv::transcode
