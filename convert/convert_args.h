#pragma once
// The argument vectors the Converter and the Merger hand to the engine's transcoder
// (synth_trans), and the high-quality flag that goes with them. Plain functions,
// shared by the dialogs and the command-line tool.
#include <cstdint>
#include <string>
#include <vector>

namespace kv::convert {

// The Converter's quality list: 0 "Low", 1 "Medium", 2 "High".
enum class Quality { kLow = 0, kMedium = 1, kHigh = 2 };

// A part of a video in milliseconds.
struct TimeRange {
  std::int64_t startMs = 0;
  std::int64_t lengthMs = 0;
};

// The range the preview's percentages select (0..100 each) of a video durationMs
// long: start = startPercent % of the duration, length = the difference; a range
// shorter than a second is moved a second earlier (not before 0) and made a second
// longer.
TimeRange RangeFromPercent(int startPercent, int endPercent, std::int64_t durationMs);

// The same for positions in 1/scale of the duration (the preview's range slider
// works in ten-thousandths, as the player's seek does): start = start x duration /
// scale, length = (end - start) x duration / scale, in whole milliseconds, widened
// as above when shorter than a second.
TimeRange RangeFromPositions(int start, int end, int scale, std::int64_t durationMs);

// The same for times in milliseconds (the preview keeps typed times exact): start and
// end clamped to the duration, widened as above.
TimeRange RangeFromTimes(std::int64_t startMs, std::int64_t endMs, std::int64_t durationMs);

// "HH:MM:SS.mmm", hours not limited to two digits.
std::string FormatRangeTime(std::int64_t ms);

// "ffmpeg", "-d", "-ss", start, "-i", input, "-t", length, the option block of the
// quality (or "-c" "copy" when copyOnly: a file of a camera this system does not
// stitch, which is only cut), output.
std::vector<std::string> BuildConvertArgs(const std::string& input, const std::string& output, Quality quality,
                                          const TimeRange& range, bool copyOnly);

// The flag synth_trans takes with that vector: 1 for High, 0 otherwise and for a cut.
int HighQualityFlag(Quality quality, bool copyOnly);

// "ffmpeg", "-f", "concat", "-i", listPath, "-c", "copy", output.
std::vector<std::string> BuildMergeArgs(const std::string& listPath, const std::string& output);

// An argv view of the vector (pointers into it, null-terminated) for synth_trans.
std::vector<char*> ArgvOf(std::vector<std::string>& args);

}  // namespace kv::convert
