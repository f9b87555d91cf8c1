/*
 * Turns the preview's selections (percentages, slider positions or typed times) into clamped
 * millisecond ranges, formats such times, and builds the transcoder requests of the Converter and
 * the Merger, along with the command line's codec and turn options. Every range function clamps
 * its inputs to the duration and then passes the result through Widened, so no range comes out
 * shorter than a second. BuildConvertRequest takes its bit rate from QualityBitRate and its
 * high-quality flag from HighQualityFlag, and CheckCodec pairs with CodecCheckText so a refusal
 * can be reported before anything is written.
 */
#include "convert/core/convert_args.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <cstdio>

namespace kv::convert {
namespace {

// A range shorter than a second: a second earlier (not before 0) and a second longer.
TimeRange Widened(TimeRange r) {
  // Only the start moves back, so the end stays where it was unless the start stops at 0: {5000,
  // 300} becomes {4000, 1300}, still ending at 5300, while {500, 300} becomes {0, 1300}.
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
  // scale is kept at 1 or more so the divisions below never divide by zero, and end is clamped to
  // no less than start so the length is never negative.
  scale = std::max(scale, 1);
  start = std::clamp(start, 0, scale);
  end = std::clamp(end, start, scale);
  durationMs = std::max<std::int64_t>(durationMs, 0);
  TimeRange r;
  // start is promoted to 64 bits before the multiply, and the division truncates: start 2500, end
  // 7500, scale 10000 over 60000 ms gives start 15000, length 30000.
  r.startMs = start * durationMs / scale;
  r.lengthMs = (end - start) * durationMs / scale;
  return Widened(r);
}

TimeRange RangeFromTimes(std::int64_t startMs, std::int64_t endMs, std::int64_t durationMs) {
  durationMs = std::max<std::int64_t>(durationMs, 0);
  // A start past the duration is pulled back to it and then widened: start 70000, end 80000 over
  // 60000 ms gives {60000, 0}, then {59000, 1000}.
  startMs = std::clamp<std::int64_t>(startMs, 0, durationMs);
  endMs = std::clamp<std::int64_t>(endMs, startMs, durationMs);
  return Widened(TimeRange{startMs, endMs - startMs});
}

std::string FormatRangeTime(std::int64_t ms) {
  ms = std::max<std::int64_t>(ms, 0);
  char text[40];
  // 3723004 ms prints as 01:02:03.004; the 40-byte buffer holds even the widest 64-bit hour count.
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return text;
}

transcode::TranscodeRequest BuildConvertRequest(const std::string& input, const std::string& output,
                                                Quality quality, const TimeRange& range, bool copyOnly,
                                                int rotation, transcode::VideoCodec codec) {
  transcode::TranscodeRequest r;
  r.kind = copyOnly ? transcode::JobKind::kCut : transcode::JobKind::kStitch;
  r.input = input;
  r.output = output;
  r.hasStart = true;
  // The request counts in microseconds, so each millisecond value is multiplied by 1000.
  r.startUs = range.startMs * 1000;
  r.hasLength = true;
  r.lengthUs = range.lengthMs * 1000;
  // A cut returns here carrying only kind, files and range; rotation, codec and rate stay at the
  // request's defaults.
  if (copyOnly) return r;
  r.rotation = rotation;
  r.highQuality = HighQualityFlag(quality, copyOnly) != 0;
  r.codec = codec;
  r.bitRate = QualityBitRate(quality, codec);
  // Only Low fixes the frame rate, at 15/1; High sets no profile, preset, references or B-frames,
  // leaving them at the request's defaults.
  if (quality == Quality::kLow) {
    r.rateNum = 15;
    r.rateDen = 1;
    r.profile = "main";
    r.preset = "veryfast";
    r.refs = 1;
    r.bFrames = 0;
  } else if (quality == Quality::kMedium) {
    r.profile = "main";
    r.preset = "veryfast";
    r.refs = 2;
    r.bFrames = 1;
  }
  return r;
}

std::int64_t QualityBitRate(Quality quality, transcode::VideoCodec codec) {
  // HEVC gives the same look at about two thirds of H.264's rate.
  const bool hevc = codec == transcode::VideoCodec::kHevc;
  switch (quality) {
    case Quality::kLow: return hevc ? 2700000 : 4096000;
    case Quality::kHigh: return hevc ? 13000000 : 20000000;
    // Medium and any value outside the enum take the middle rates.
    default: return hevc ? 6500000 : 10000000;
  }
}

transcode::VideoCodec DefaultCodec(int pictureWidth) {
  // The limit is exclusive: 4096 pixels wide still gets H.264, 4097 gets HEVC.
  return pictureWidth > kWidestForH264 ? transcode::VideoCodec::kHevc : transcode::VideoCodec::kH264;
}

bool ParseTurnOption(const std::string& option, const std::string& value, StitchTurn* turn, std::string* error) {
  double degrees = 0;
  std::size_t used = 0;
  try {
    // stod throws on text with no number or one out of range, and used is then reset to 0 so the
    // check below refuses it; a partial parse such as "12abc" leaves used at 2, and "inf" or "nan"
    // parse whole but fail isfinite.
    degrees = std::stod(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (value.empty() || used != value.size() || !std::isfinite(degrees)) {
    *error = option + " takes degrees (a number such as 12.5 or -90), not '" + value + "'";
    return false;
  }
  (option == "--yaw" ? turn->yaw : option == "--pitch" ? turn->pitch : turn->roll) = degrees;
  return true;
}

bool ChooseCodec(const std::string& choice, int pictureWidth, transcode::VideoCodec* codec) {
  // Names are matched exactly, so "H264" is refused, and *codec is left untouched when false is
  // returned.
  if (choice.empty()) *codec = DefaultCodec(pictureWidth);
  else if (choice == "h264") *codec = transcode::VideoCodec::kH264;
  else if (choice == "hevc") *codec = transcode::VideoCodec::kHevc;
  else return false;
  return true;
}

CodecCheck CheckCodec(transcode::VideoCodec codec, int width, int height) {
  // The encoder is checked first, so a missing encoder is reported even for an oversized picture.
  if (!transcode::EncoderAvailable(codec)) return CodecCheck::kEncoderMissing;
  if (!transcode::SizeEncodable(width, height)) return CodecCheck::kTooLarge;
  return CodecCheck::kOk;
}

std::string CodecCheckText(CodecCheck check, transcode::VideoCodec codec, int width, int height) {
  const std::string name = transcode::CodecName(codec);
  switch (check) {
    case CodecCheck::kOk:
      break;
    case CodecCheck::kEncoderMissing:
      return name + " needs FFmpeg's " + transcode::EncoderName(codec) +
             " encoder, which the FFmpeg libraries here lack";
    case CodecCheck::kTooLarge:
      return "a " + std::to_string(width) + "x" + std::to_string(height) + " picture is larger than " + name +
             " takes (8192x4352 at most)";
  }
  // Reached for kOk and for any value outside the switch.
  return std::string();
}

int HighQualityFlag(Quality quality, bool copyOnly) { return !copyOnly && quality == Quality::kHigh ? 1 : 0; }

transcode::TranscodeRequest BuildMergeRequest(const std::string& listPath, const std::string& output) {
  transcode::TranscodeRequest r;
  r.kind = transcode::JobKind::kJoin;
  r.input = listPath;
  r.output = output;
  return r;
}

}  // namespace kv::convert
