#pragma once
// The argument vectors synth_trans takes (engine/convert_api.h), checked and turned
// into a request.
#include <cstdint>
#include <string>

namespace kv::transcode {

enum class JobKind { kStitch, kCut, kJoin };

struct TranscodeRequest {
  JobKind kind = JobKind::kStitch;
  std::string input;   // the input file, or the list of a join
  std::string output;
  bool hasStart = false;
  std::int64_t startUs = 0;  // -ss
  bool hasLength = false;
  std::int64_t lengthUs = 0;  // -t
  // Encoding (stitch only); 0, -1 or empty: x264's default.
  std::int64_t bitRate = 0;  // bit/s
  int rateNum = 0, rateDen = 0;  // -r
  std::string profile;
  std::string preset;
  int refs = -1;
  int bFrames = -1;
};

// Checks argv (argv[0] the program name, the output last) and fills the request.
// False with *error naming the offending option when the vector is not one of the
// stitch, cut or join forms.
bool ParseTranscodeArgs(int argc, const char* const* argv, TranscodeRequest* request, std::string* error);

// A time as the vectors write it: seconds ("12", "12.5") or "HH:MM:SS[.fff]" (also
// "MM:SS"). False for anything else, a negative time or one beyond 1000 hours.
bool ParseTimeText(const std::string& text, std::int64_t* microseconds);

}  // namespace kv::transcode
