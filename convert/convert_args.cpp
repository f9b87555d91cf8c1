/*
 * Turns a chosen part of a video into a millisecond range, formats times as text, and builds the
 * transcoder's argument lists for a convert or a concat merge. Each range function clamps its
 * inputs and ends in Widened; BuildConvertArgs formats that range into its -ss and -t values, and
 * ArgvOf exposes any of these vectors as a null-terminated char* array.
 */
#include "convert/convert_args.h"

#include <algorithm>
#include <cstdio>

namespace kv::convert {
namespace {

// A range shorter than a second: a second earlier (not before 0) and a second longer.
TimeRange Widened(TimeRange r) {
  // A 500 ms range at 300 ms becomes 0 ms long 1500 ms; at 5000 ms it becomes 4000 ms long 1500
  // ms.
  if (r.lengthMs < 1000) {
    r.startMs = std::max<std::int64_t>(r.startMs - 1000, 0);
    r.lengthMs += 1000;
  }
  return r;
}

}  // namespace

TimeRange RangeFromPercent(int startPercent, int endPercent, std::int64_t durationMs) {
  return RangeFromPositions(startPercent, endPercent, 100, durationMs);
}

TimeRange RangeFromPositions(int start, int end, int scale, std::int64_t durationMs) {
  // A scale of at least 1 keeps the divisions defined, and end is clamped to start or later so the
  // length is never negative.
  scale = std::max(scale, 1);
  start = std::clamp(start, 0, scale);
  end = std::clamp(end, start, scale);
  durationMs = std::max<std::int64_t>(durationMs, 0);
  TimeRange r;
  // The int positions are widened to 64 bits by durationMs before dividing: 2500 to 2600 of 10000
  // in 60000 ms gives 15000 ms long 600, widened to 14000 long 1600.
  r.startMs = start * durationMs / scale;
  r.lengthMs = (end - start) * durationMs / scale;
  return Widened(r);
}

TimeRange RangeFromTimes(std::int64_t startMs, std::int64_t endMs, std::int64_t durationMs) {
  durationMs = std::max<std::int64_t>(durationMs, 0);
  startMs = std::clamp<std::int64_t>(startMs, 0, durationMs);
  // End clamped to start or later, so the length is never negative.
  endMs = std::clamp<std::int64_t>(endMs, startMs, durationMs);
  return Widened(TimeRange{startMs, endMs - startMs});
}

std::string FormatRangeTime(std::int64_t ms) {
  ms = std::max<std::int64_t>(ms, 0);
  char text[40];
  // 3723004 ms prints as 01:02:03.004.
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return text;
}

std::vector<std::string> BuildConvertArgs(const std::string& input, const std::string& output, Quality quality,
                                          const TimeRange& range, bool copyOnly) {
  std::vector<std::string> args = {"ffmpeg", "-d", "-ss", FormatRangeTime(range.startMs), "-i", input,
                                   "-t", FormatRangeTime(range.lengthMs)};
  std::vector<std::string> block;
  if (copyOnly) {
    block = {"-c", "copy"};
  } else if (quality == Quality::kLow) {
    block = {"-pix_fmt", "yuv420p", "-b:v", "4096k", "-r", "15", "-profile:v", "main",
             "-preset", "veryfast", "-refs", "1", "-bf", "0"};
  } else if (quality == Quality::kHigh) {
    block = {"-pix_fmt", "yuv420p", "-b:v", "20000k"};
  } else {
    block = {"-pix_fmt", "yuv420p", "-b:v", "10000k", "-profile:v", "main", "-preset", "veryfast",
             "-refs", "2", "-bf", "1"};
  }
  args.insert(args.end(), block.begin(), block.end());
  args.push_back(output);
  return args;
}

int HighQualityFlag(Quality quality, bool copyOnly) { return !copyOnly && quality == Quality::kHigh ? 1 : 0; }

std::vector<std::string> BuildMergeArgs(const std::string& listPath, const std::string& output) {
  return {"ffmpeg", "-f", "concat", "-i", listPath, "-c", "copy", output};
}

std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  // Pointers into the strings' own buffers: the vector must outlive the result and stay unchanged
  // while it is used.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace kv::convert
