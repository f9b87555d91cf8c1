/*
 * Turns an ffmpeg-style argument vector into a TranscodeRequest, checks a request however it was
 * built, and writes one back as such a vector. ParseTranscodeArgs gathers each option and its
 * value into a map, refusing unknown ones, then picks the kind: '-f concat' with '-c copy' a join,
 * '-c copy' alone a cut, '-d' a stitch that may take encoding options. CheckTranscodeRequest
 * applies the same limits to fields set directly, and TranscodeArgs builds the vector the parser
 * reads. All numbers go through ParseCount and ParseDecimal, bounded by kMaxTimeUs.
 */
#include "engine/transcode/transcode_request.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kv::transcode {
namespace {

// 1000 hours in microseconds, 3.6e12: the longest start or length accepted, and through
// ParseDecimal the bound on every whole part.
constexpr std::int64_t kMaxTimeUs = 1000LL * 3600 * 1000000;

// Digits only, at least one, as a number not above max.
bool ParseCount(const std::string& text, std::int64_t max, std::int64_t* value) {
  // At most 12 digits keeps v under 10^12, so the loop cannot overflow before the max test; an
  // empty text, a sign or a space is refused.
  if (text.empty() || text.size() > 12) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  *value = v;
  return true;
}

// "12", "12.5": whole and fractional part, in microseconds per unit `scale`.
bool ParseDecimal(const std::string& text, std::int64_t scaleUs, std::int64_t* us) {
  const std::size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  std::int64_t w = 0;
  // The whole part may be at most kMaxTimeUs / scaleUs, so w * scaleUs stays within kMaxTimeUs:
  // 3600000 for seconds. Without a dot substr takes the whole text; '.5' leaves it empty and is
  // refused.
  if (!ParseCount(whole, kMaxTimeUs / scaleUs, &w)) return false;
  std::int64_t fraction = 0;
  if (dot != std::string::npos) {
    const std::string digits = text.substr(dot + 1);
    // Nine digits at most keep f below 10^9, so f * unit stays within int64 even for a unit of
    // 10^6.
    if (digits.empty() || digits.size() > 9) return false;
    std::int64_t f = 0, unit = scaleUs;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      f = f * 10 + (c - '0');
    }
    // f / 10^digits of a unit, rounded to the microsecond.
    std::int64_t denominator = 1;
    for (std::size_t i = 0; i < digits.size(); ++i) denominator *= 10;
    // Rounds half up: '12.5' in seconds gives f 5, denominator 10, fraction (5000000 + 5) / 10 =
    // 500000, so 12500000 in all; '0.0000005' rounds to 1.
    fraction = (f * unit + denominator / 2) / denominator;
  }
  *us = w * scaleUs + fraction;
  return true;
}

// The value of -b:v: digits with an optional k or M, or a decimal before k/M.
bool ParseBitRate(const std::string& text, std::int64_t* bitRate) {
  if (text.empty()) return false;
  std::int64_t scale = 1;
  std::string number = text;
  // Only 'k', 'K' and 'M' are suffixes; a trailing 'm' stays and fails as a non-digit.
  if (text.back() == 'k' || text.back() == 'K') scale = 1000;
  if (text.back() == 'M') scale = 1000000;
  if (scale != 1) number.pop_back();
  std::int64_t us = 0;  // reuse the decimal parser with "units" of scale
  // The suffix is the unit: '2.5M' gives 2500000 and '800k' 800000 bits per second; without a
  // suffix the unit is one bit and a fraction rounds to the nearest bit.
  if (!ParseDecimal(number, scale, &us)) return false;
  if (us < 10000 || us > 1000000000) return false;  // 10 kbit/s to 1 Gbit/s
  *bitRate = us;
  return true;
}

// The value of -r: a whole or decimal number, or NUM/DEN, between 1 and 240.
bool ParseRate(const std::string& text, int* num, int* den) {
  const std::size_t slash = text.find('/');
  std::int64_t n = 0, d = 1;
  if (slash != std::string::npos) {
    if (!ParseCount(text.substr(0, slash), 1000000, &n) || !ParseCount(text.substr(slash + 1), 1000000, &d) || d == 0)
      return false;
  } else {
    std::int64_t milli = 0;
    if (!ParseDecimal(text, 1000, &milli)) return false;
    n = milli;
    d = 1000;
    // A decimal becomes thousandths reduced by powers of ten: '29.97' gives 29970/1000, then
    // 2997/100; '30' ends as 30/1.
    while (n % 10 == 0 && d > 1) {
      n /= 10;
      d /= 10;
    }
  }
  // Between 1 and 240 frames per second; NUM/DEN is not reduced, so '60/2' stays 60/2.
  if (n < d || n > 240 * d) return false;
  *num = static_cast<int>(n);
  *den = static_cast<int>(d);
  return true;
}

const std::set<std::string> kPresets = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                        "medium",    "slow",      "slower",   "veryslow", "placebo"};
const std::set<std::string> kProfiles = {"baseline", "main", "high"};
const std::set<std::string> kHevcProfiles = {"main"};
// Options that take a value; "-d" alone takes none.
const std::set<std::string> kValued = {"-ss", "-t", "-i", "-f", "-c", "-c:v", "-pix_fmt", "-b:v", "-r",
                                       "-profile:v", "-preset", "-refs", "-bf"};
// Options only a stitch uses; with '-c copy' the one named in the error is the last of them in the
// map's sorted order.
const std::set<std::string> kEncoding = {"-c:v", "-pix_fmt", "-b:v", "-r", "-profile:v", "-preset", "-refs", "-bf"};

}  // namespace

const char* CodecName(VideoCodec codec) { return codec == VideoCodec::kHevc ? "HEVC" : "H.264"; }

const char* EncoderName(VideoCodec codec) { return codec == VideoCodec::kHevc ? "libx265" : "libx264"; }

bool EncoderAvailable(VideoCodec codec) { return avcodec_find_encoder_by_name(EncoderName(codec)) != nullptr; }

bool SizeEncodable(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxEncodedSide && height <= kMaxEncodedSide &&
         static_cast<long long>(width) * height <= kMaxEncodedPixels;
}

// Reads SS, MM:SS or HH:MM:SS with optional decimal seconds: '1:02:03.5' splits into '1', '02',
// '03.5', the leading parts give 62 minutes, and the result is 62 * 60000000 + 3500000 =
// 3723500000.
bool ParseTimeText(const std::string& text, std::int64_t* microseconds) {
  if (text.empty() || text.size() > 32) return false;
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = text.find(':', from);
    // A trailing or doubled colon leaves an empty part, which the number parsers refuse.
    parts.push_back(text.substr(from, colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  if (parts.size() > 3) return false;
  // Hours and minutes are whole numbers; minutes and seconds below 60 after a colon.
  std::int64_t total = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::int64_t v = 0;
    if (!ParseCount(parts[i], 1000000, &v)) return false;
    // Only a part after a colon is bounded, so the leading one may pass 59: '75:30' is 75 minutes
    // and 30 seconds.
    if (i > 0 && v >= 60) return false;
    total = total * 60 + v;
  }
  std::int64_t seconds = 0;
  if (!ParseDecimal(parts.back(), 1000000, &seconds)) return false;
  if (parts.size() > 1 && seconds >= 60 * 1000000LL) return false;
  const std::int64_t us = total * 60 * 1000000 + seconds;
  // Each part alone is bounded, but their sum is checked here against the 1000-hour limit.
  if (us > kMaxTimeUs) return false;
  *microseconds = us;
  return true;
}

bool ParseTranscodeArgs(int argc, const char* const* argv, TranscodeRequest* r, std::string* error) {
  *r = TranscodeRequest();
  if (argc < 2 || !argv) {
    *error = "no output path";
    return false;
  }
  for (int i = 0; i < argc; ++i) {
    if (!argv[i]) {
      *error = "argument " + std::to_string(i) + " is missing";
      return false;
    }
  }
  r->output = argv[argc - 1];
  // An output beginning with '-' is refused so that a final option is not taken as the path.
  if (r->output.empty() || r->output[0] == '-') {
    *error = "the last argument must be the output path, not '" + r->output + "'";
    return false;
  }
  bool stitch = false;
  std::map<std::string, std::string> values;
  for (int i = 1; i < argc - 1; ++i) {
    const std::string option = argv[i];
    if (option == "-d") {
      if (stitch) {
        *error = "'-d' given twice";
        return false;
      }
      stitch = true;
      continue;
    }
    if (!kValued.count(option)) {
      *error = option.size() && option[0] == '-' ? "unknown option '" + option + "'"
                                                  : "unexpected argument '" + option + "'";
      return false;
    }
    // A value must come before the output, which is never consumed as a value.
    if (i + 1 >= argc - 1) {
      *error = "missing value for '" + option + "'";
      return false;
    }
    if (values.count(option)) {
      *error = "'" + option + "' given twice";
      return false;
    }
    values[option] = argv[++i];
  }
  auto has = [&](const char* o) { return values.count(o) > 0; };
  auto bad = [&](const char* o) {
    *error = "bad value '" + values[o] + "' for '" + o + "'";
    return false;
  };
  if (!has("-i") || values["-i"].empty()) {
    *error = "no input ('-i')";
    return false;
  }
  r->input = values["-i"];
  if (has("-ss")) {
    if (!ParseTimeText(values["-ss"], &r->startUs)) return bad("-ss");
    r->hasStart = true;
  }
  if (has("-t")) {
    // A zero length would leave nothing to copy or encode and is refused; a start of 0 is
    // accepted.
    if (!ParseTimeText(values["-t"], &r->lengthUs) || r->lengthUs == 0) return bad("-t");
    r->hasLength = true;
  }
  if (has("-c") && values["-c"] != "copy") return bad("-c");
  const bool copy = has("-c");
  std::string encodingOption;
  for (const auto& [option, value] : values)
    if (kEncoding.count(option)) encodingOption = option;

  // A join's input is the list file; ranges, '-d' and encoding options are refused with it.
  if (has("-f")) {
    if (values["-f"] != "concat") return bad("-f");
    if (!copy) {
      *error = "'-f concat' needs '-c copy'";
      return false;
    }
    for (const char* o : {"-ss", "-t"})
      if (has(o)) {
        *error = std::string("'") + o + "' does not go with '-f concat'";
        return false;
      }
    if (stitch) {
      *error = "'-d' does not go with '-f concat'";
      return false;
    }
    if (!encodingOption.empty()) {
      *error = "'" + encodingOption + "' does not go with '-c copy'";
      return false;
    }
    r->kind = JobKind::kJoin;
    return true;
  }
  if (copy) {
    if (!encodingOption.empty()) {
      *error = "'" + encodingOption + "' does not go with '-c copy'";
      return false;
    }
    r->kind = JobKind::kCut;  // -d has nothing to stitch when nothing is decoded
    return true;
  }
  if (!stitch) {
    *error = "neither '-d' (stitch) nor '-c copy' (cut) given";
    return false;
  }
  r->kind = JobKind::kStitch;
  if (has("-c:v")) {
    // '-c:v' names the encoder, libx264 or libx265; H.264 stays the codec when it is absent.
    if (values["-c:v"] == EncoderName(VideoCodec::kHevc)) r->codec = VideoCodec::kHevc;
    else if (values["-c:v"] != EncoderName(VideoCodec::kH264)) return bad("-c:v");
  }
  // Only yuv420p is accepted, and nothing is stored for it.
  if (has("-pix_fmt") && values["-pix_fmt"] != "yuv420p") return bad("-pix_fmt");
  if (has("-b:v") && !ParseBitRate(values["-b:v"], &r->bitRate)) return bad("-b:v");
  if (has("-r") && !ParseRate(values["-r"], &r->rateNum, &r->rateDen)) return bad("-r");
  if (has("-profile:v")) {
    // '-c:v' is parsed first, so the profile is checked against the chosen codec: 'high' is
    // refused after '-c:v libx265'.
    if (!(r->codec == VideoCodec::kHevc ? kHevcProfiles : kProfiles).count(values["-profile:v"])) return bad("-profile:v");
    r->profile = values["-profile:v"];
  }
  if (has("-preset")) {
    if (!kPresets.count(values["-preset"])) return bad("-preset");
    r->preset = values["-preset"];
  }
  std::int64_t n = 0;
  if (has("-refs")) {
    // n is shared: 1 to 16 reference frames, 0 to 16 B-frames; fields not given keep their unset
    // value.
    if (!ParseCount(values["-refs"], 16, &n) || n < 1) return bad("-refs");
    r->refs = static_cast<int>(n);
  }
  if (has("-bf")) {
    if (!ParseCount(values["-bf"], 16, &n)) return bad("-bf");
    r->bFrames = static_cast<int>(n);
  }
  // This holds only for an explicit '-bf'; an unset bFrames is not above 0.
  if (r->profile == "baseline" && r->bFrames > 0) {
    *error = "'-bf' above 0 does not go with '-profile:v baseline'";
    return false;
  }
  return true;
}

namespace {

// Sets the reason and returns false, so each check is one return.
bool Refused(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

// True when any encoding field is off its unset value: H.264, 0 for bit rate and rate, empty
// profile and preset, -1 for refs and B-frames.
bool HasEncoding(const TranscodeRequest& r) {
  return r.codec != VideoCodec::kH264 || r.bitRate != 0 || r.rateNum != 0 || !r.profile.empty() || !r.preset.empty() || r.refs != -1 ||
         r.bFrames != -1;
}

// A time for the vector: "HH:MM:SS.mmm" when it falls on a millisecond (what the
// Converter has always written), else with six decimals.
std::string TimeText(std::int64_t us) {
  // 3723500000 gives 3723 s and fraction 500000, written '01:02:03.500'; 1500 gives
  // '00:00:00.001500'. Hours do not wrap, so 100 hours prints '100:00:00.000'.
  const long long s = us / 1000000, fraction = us % 1000000;
  char text[48];
  if (fraction % 1000 == 0) {
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", s / 3600, s / 60 % 60, s % 60, fraction / 1000);
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%06lld", s / 3600, s / 60 % 60, s % 60, fraction);
  }
  return text;
}

}  // namespace

// Applies the parser's limits to fields set directly; a cut or join returns before the rotation,
// turn and stitch checks, refusing only when an encoding field is set.
bool CheckTranscodeRequest(const TranscodeRequest& r, std::string* error) {
  if (r.input.empty()) return Refused(error, "no input");
  if (r.output.empty()) return Refused(error, "no output path");
  if (r.hasStart && (r.startUs < 0 || r.startUs > kMaxTimeUs)) return Refused(error, "the start is out of range");
  if (r.hasLength && (r.lengthUs <= 0 || r.lengthUs > kMaxTimeUs)) return Refused(error, "the length is out of range");
  if (r.kind == JobKind::kJoin && (r.hasStart || r.hasLength)) return Refused(error, "a join takes no range");
  if (r.kind != JobKind::kStitch) {
    if (HasEncoding(r)) return Refused(error, "encoding options go with a stitch only");
    return true;
  }
  if (r.rotation != 0 && r.rotation != 90 && r.rotation != 180 && r.rotation != 270)
    return Refused(error, "rotation " + std::to_string(r.rotation) + " is not 0, 90, 180 or 270");
  StitchTurn turn = r.turn;
  // The turn is normalized on a copy because r is const; only whether it succeeds is used.
  if (!NormalizeTurn(&turn)) return Refused(error, "the turn's angles are not numbers");
  if (r.bitRate != 0 && (r.bitRate < 10000 || r.bitRate > 1000000000)) return Refused(error, "bad bit rate");
  if (r.rateNum != 0 && (r.rateDen <= 0 || r.rateNum < r.rateDen ||
                         static_cast<std::int64_t>(r.rateNum) > 240LL * r.rateDen || r.rateNum > 1000000 ||
                         r.rateDen > 1000000))
    return Refused(error, "bad frame rate");
  if (!r.profile.empty() && !(r.codec == VideoCodec::kHevc ? kHevcProfiles : kProfiles).count(r.profile))
    return Refused(error, "bad profile '" + r.profile + "'");
  if (!r.preset.empty() && !kPresets.count(r.preset)) return Refused(error, "bad preset '" + r.preset + "'");
  if (r.refs != -1 && (r.refs < 1 || r.refs > 16)) return Refused(error, "bad number of reference frames");
  if (r.bFrames != -1 && (r.bFrames < 0 || r.bFrames > 16)) return Refused(error, "bad number of B-frames");
  if (r.profile == "baseline" && r.bFrames > 0) return Refused(error, "B-frames do not go with the baseline profile");
  return true;
}

// Builds a vector ParseTranscodeArgs reads back: 'ffmpeg' fills argv[0] and the output comes last;
// rotation and turn are not written.
std::vector<std::string> TranscodeArgs(const TranscodeRequest& r) {
  std::vector<std::string> args = {"ffmpeg"};
  if (r.kind == JobKind::kJoin) {
    args.insert(args.end(), {"-f", "concat", "-i", r.input, "-c", "copy", r.output});
    return args;
  }
  args.push_back("-d");  // a cut accepts it too, and the Converter's cuts have always carried it
  if (r.hasStart) args.insert(args.end(), {"-ss", TimeText(r.startUs)});
  args.insert(args.end(), {"-i", r.input});
  if (r.hasLength) args.insert(args.end(), {"-t", TimeText(r.lengthUs)});
  if (r.kind == JobKind::kCut) {
    args.insert(args.end(), {"-c", "copy"});
  } else {
    // H.264 is what a vector without a codec has always meant.
    if (r.codec != VideoCodec::kH264) args.insert(args.end(), {"-c:v", EncoderName(r.codec)});
    args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    // 2500000 is written '2500k', 2500001 as is.
    if (r.bitRate > 0)
      args.insert(args.end(), {"-b:v", r.bitRate % 1000 == 0 ? std::to_string(r.bitRate / 1000) + "k"
                                                              : std::to_string(r.bitRate)});
    // 30/1 is written '30', 2997/100 as '2997/100'.
    if (r.rateNum > 0)
      args.insert(args.end(), {"-r", r.rateDen == 1 ? std::to_string(r.rateNum)
                                                    : std::to_string(r.rateNum) + "/" + std::to_string(r.rateDen)});
    if (!r.profile.empty()) args.insert(args.end(), {"-profile:v", r.profile});
    if (!r.preset.empty()) args.insert(args.end(), {"-preset", r.preset});
    if (r.refs >= 0) args.insert(args.end(), {"-refs", std::to_string(r.refs)});
    if (r.bFrames >= 0) args.insert(args.end(), {"-bf", std::to_string(r.bFrames)});
  }
  args.push_back(r.output);
  return args;
}

}  // namespace kv::transcode
