// kavoro360 convert IN OUT: what the Converter does, without its window. A camera
// video goes through the transcoder with the job the Converter builds; a camera photo
// through the photo stitcher.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "calib/jpeg_codec.h"
#include "calib/panorama_metadata.h"
#include "calib/stitch_photo_file.h"
#include "convert/core/convert_args.h"
#include "convert/core/converter_check.h"
#include "engine/transcode/media_input.h"
#include "engine/transcode/transcode_request.h"
#include "engine/transcode/transcode_result.h"
#include "platform/strings/file_problem.h"
#include "platform/strings/strings.h"
#include "platform/log/unique_file.h"
#include "tools/cli_core/cli.h"
#include "tools/kavoro360/job_runner.h"
#include "tools/cli_core/output_file.h"

namespace kv::cli {
namespace {

using transcode::ResultCode;
using transcode::TranscodeResult;

// Printed after an unknown option, and as the whole message when IN or OUT is missing or a third
// positional argument is given.
constexpr char kUsage[] =
    "usage: kavoro360 convert IN OUT [--quality low|medium|high] [--codec h264|hevc] [--rotation 0|90|180|270] "
    "[--yaw DEG] [--pitch DEG] [--roll DEG] [--no-match] [--start TIME] [--length TIME] [--force]";

// The photo's size from its JPEG header; false when it is no readable JPEG.
bool PhotoSize(const std::string& path, int* width, int* height) {
  const UniqueFile file = OpenFile(path.c_str(), "rb");
  JpegStripDecoder decoder;
  // A file that cannot be opened and a header the decoder refuses both give false, and width and
  // height are then left as they were.
  if (!file || decoder.Open(file.get()) != JpegCode::kOk) return false;
  *width = decoder.Width();
  *height = decoder.Height();
  return true;
}

// Whole milliseconds on the steady clock since start, truncated toward zero; this fills the "ms"
// field of the printed result.
long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// json comes by value with result and kind already set, and gains the picture size, the spherical
// flag and the elapsed time before the outcome is known, so a failure report carries them too.
int RunPhoto(const std::string& in, OutputFile& out, int rotation, const StitchPhotoOptions& options, int quality,
             Json json) {
  const auto start = std::chrono::steady_clock::now();
  StitchPhotoInfo info;
  // The stitcher writes to the OutputFile's work path, never to OUT itself; OUT changes only
  // through the Commit below.
  const int result =
      ToCode(StitchPhotoFile(in.c_str(), out.WorkPath().c_str(), rotation, 0, quality, &info, options));
  json["width"] = info.width;
  json["height"] = info.height;
  // The metadata is checked only after a successful stitch, when the work file is complete;
  // otherwise spherical is 0.
  json["spherical"] = result == 0 ? IsPanoramaJpeg(out.WorkPath().c_str()) : 0;
  json["ms"] = MsSince(start);
  if (result != 0) {
    return FailWithResult(result, "stitching " + in + " failed: " + LoadString(IDS_STITCH_FAILED, kLangEnglish) +
                                      " (code " + std::to_string(result) + ")",
                          json);
  }
  std::string message;
  // A failed Commit is reported with the stitcher's own kNoResources code, so that a photo run
  // reports stitch codes throughout.
  if (!out.Commit(&message)) return FailWithResult(ToCode(StitchCode::kNoResources), message, json);
  return PrintResult(json);
}

}  // namespace

// Parses the options, then checks OUT, the input file, its camera record and the codec, in that
// order, before anything is written; a photo then goes to RunPhoto and a video to one transcode
// job.
int RunConvert(const Args& args) {
  std::string in, out;
  int rotation = 0;
  StitchTurn turn;
  bool match = true;
  bool force = false;
  convert::Quality quality = convert::Quality::kMedium;
  std::string codecChoice;  // empty: by the picture's width
  // Microseconds from ParseTimeText; a lengthUs of -1 means to the end of the file.
  std::int64_t startUs = 0, lengthUs = -1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Each option that takes a value tests this first, then takes the value with ++i so that the
    // loop skips it.
    const bool hasValue = i + 1 < args.size();
    if (a == "--force") {
      force = true;
    } else if (a == "--no-match") {
      match = false;
    } else if (a == "--quality") {
      if (!hasValue) return Fail("--quality needs a value (low, medium or high)");
      const std::string v = args[++i];
      // The numbers 0, 1 and 2 are taken as well as the names.
      if (v == "low" || v == "0") quality = convert::Quality::kLow;
      else if (v == "medium" || v == "1") quality = convert::Quality::kMedium;
      else if (v == "high" || v == "2") quality = convert::Quality::kHigh;
      else return Fail("--quality takes low, medium or high, not '" + v + "'");
    } else if (a == "--codec") {
      if (!hasValue) return Fail("--codec needs a value (h264 or hevc)");
      codecChoice = args[++i];
      transcode::VideoCodec named;
      // Width 0 here only tests that the name is known; the real choice, with the picture's width,
      // is made after the input is read. An empty value is refused because an empty choice means
      // choosing by width.
      if (codecChoice.empty() || !convert::ChooseCodec(codecChoice, 0, &named))
        return Fail("--codec takes h264 or hevc, not '" + codecChoice + "'");
    } else if (a == "--rotation") {
      if (!hasValue) return Fail("--rotation needs a value (0, 90, 180 or 270)");
      const std::string v = args[++i];
      if (v != "0" && v != "90" && v != "180" && v != "270") return Fail("--rotation takes 0, 90, 180 or 270, not '" + v + "'");
      // std::stoi cannot fail here, because v equals one of the four literals.
      rotation = std::stoi(v);
    } else if (a == "--yaw" || a == "--pitch" || a == "--roll") {
      if (!hasValue) return Fail(a + " needs a value in degrees");
      std::string error;
      if (!convert::ParseTurnOption(a, args[++i], &turn, &error)) return Fail(error);
    } else if (a == "--start" || a == "--length") {
      if (!hasValue) return Fail(a + " needs a time (seconds, or HH:MM:SS[.mmm])");
      std::int64_t us = 0;
      const std::string v = args[++i];
      // A length under 1000 µs is refused, so the length in milliseconds worked out below is at
      // least 1.
      if (!transcode::ParseTimeText(v, &us) || (a == "--length" && us < 1000))
        return Fail(a + " takes a time (seconds, or HH:MM:SS[.mmm]), not '" + v + "'");
      (a == "--start" ? startUs : lengthUs) = us;
    } else if (a.rfind("--", 0) == 0) {
      return Fail("unknown option '" + a + "'\n" + kUsage);
    } else if (in.empty()) {
      in = a;
    } else if (out.empty()) {
      out = a;
    } else {
      return Fail(kUsage);
    }
  }
  if (in.empty() || out.empty()) return Fail(kUsage);
  std::string message;
  // OUT is checked against the input and --force before the input is even opened, so a refused OUT
  // costs no reading.
  if (OutputFile::Check(out, {in}, force, &message) != OutputCheck::kOk) return Fail(message);

  const auto began = std::chrono::steady_clock::now();
  const bool photo = convert::IsPhotoPath(in);
  Json json;
  // From here on json carries the kind, so every failure report below says whether the photo or
  // the video path was taken.
  json["result"] = 0;
  json["kind"] = photo ? "photo" : "video";
  const FileProblem problem = CheckFileOpens(in);
  if (problem != FileProblem::kNone) {
    // The code family follows the kind: stitch codes for a photo, transcode codes for a video.
    return FailWithResult(photo ? ToCode(StitchCode::kInputOpenFailed) : ResultCode(TranscodeResult::kInputUnreadable),
                          "cannot read " + in + ": " + FileProblemText(problem), json);
  }
  // What the file is comes first: a file that is no movie or photo at all is named so,
  // not refused for want of a camera record.
  int width = 0, height = 0;
  std::int64_t durationUs = 0;
  if (photo) {
    if (!PhotoSize(in, &width, &height))
      return FailWithResult(ToCode(JpegCode::kCorrupt), "cannot read " + in + ": not a JPEG photo, or damaged", json);
  } else {
    transcode::MediaInput media;
    const TranscodeResult opened = media.Open(in);
    // A movie without a video stream gets its own message; every other open failure shares the
    // general one below.
    if (opened == TranscodeResult::kNoVideo)
      return FailWithResult(ResultCode(opened), "cannot read " + in + ": it holds no video", json);
    if (opened != TranscodeResult::kOk) {
      return FailWithResult(ResultCode(opened), "cannot read " + in + ": not a movie or photo, or damaged or cut short",
                            json);
    }
    // The size comes from the video stream's codec parameters, and the duration is kept for
    // working out the time range below.
    width = media.Video()->codecpar->width;
    height = media.Video()->codecpar->height;
    durationUs = media.DurationUs();
  }
  // The camera check needs the size read above; a refused file reports its camera type, and the
  // message id serves as the result code.
  const convert::InputCheck check = convert::CheckConverterInput(in, photo, width, height);
  if (!check.passes) {
    json["camera_type"] = check.cameraType;
    return FailWithResult(check.messageId, in + ": " + LoadString(check.messageId, kLangEnglish), json);
  }
  // The codec follows the picture unless chosen; a choice that cannot be made here is
  // refused before anything is written.
  transcode::VideoCodec codec;
  // The return is ignored because the name passed the check while the options were parsed; an
  // empty choice picks the codec from width.
  convert::ChooseCodec(codecChoice, width, &codec);  // the name was checked with the options
  // Photos and copy-only jobs encode no video, so the encoder and size checks apply only to a
  // video that is re-encoded.
  if (!photo && !check.copyOnly) {
    const convert::CodecCheck codecCheck = convert::CheckCodec(codec, width, height);
    const std::string why = convert::CodecCheckText(codecCheck, codec, width, height) + "; nothing was written";
    if (codecCheck == convert::CodecCheck::kEncoderMissing)
      return FailWithResult(ResultCode(TranscodeResult::kCodecFailed), why, json);
    if (codecCheck == convert::CodecCheck::kTooLarge)
      return FailWithResult(ResultCode(TranscodeResult::kBadArguments), in + ": " + why, json);
    // H.264 wider than kWidestForH264 is only warned about on standard error; the job still runs.
    if (codec == transcode::VideoCodec::kH264 && width > convert::kWidestForH264)
      std::fprintf(stderr, "%s\n", LoadString(IDS_H264_TOO_WIDE_FOR_DEVICES, kLangEnglish).c_str());
  }
  OutputFile output;
  // The work file is made only after every check has passed; its failure code again follows the
  // kind.
  if (!output.Create(out, force, &message))
    return FailWithResult(photo ? ToCode(StitchCode::kNoResources) : ResultCode(TranscodeResult::kOutputFailed),
                          message, json);
  if (photo) {
    StitchPhotoOptions options;
    options.turn = turn;
    options.matchLenses = match;
    // The quality enum is passed to the stitcher as its integer value.
    return RunPhoto(in, output, rotation, options, static_cast<int>(quality), json);
  }

  // The whole file unless a range is given; times in milliseconds as the Converter
  // passes them (the length rounded up so that the last frame stays in).
  convert::TimeRange range;
  // The start is truncated: 1,500,999 µs gives 1500 ms.
  range.startMs = startUs / 1000;
  if (lengthUs >= 0) {
    // A given length is rounded up: 1,000,001 µs gives 1001 ms.
    range.lengthMs = (lengthUs + 999) / 1000;
  } else {
    // The rest of the file, rounded up, plus 1 ms: a duration of 10,000,000 µs with startMs 2500
    // gives 7,500,999 / 1000 = 7500, plus 1, so 7501. A start past the end makes the sum negative,
    // and the max turns it into 1.
    range.lengthMs = std::max<std::int64_t>(1, (durationUs - range.startMs * 1000 + 999) / 1000 + 1);
  }
  transcode::TranscodeRequest request =
      convert::BuildConvertRequest(in, output.WorkPath(), quality, range, check.copyOnly, rotation, codec);
  // turn and matchLenses are set after the request is built, so the values from the command line
  // are the ones used.
  request.turn = turn;
  request.matchLenses = match;
  const JobRun run = RunTranscodeJob(request, "converting");
  json["width"] = run.stats.width;
  json["height"] = run.stats.height;
  json["frames"] = run.stats.frames;
  json["duration_ms"] = run.stats.durationMs;
  // The spherical metadata of the work file is checked only when the job succeeded.
  json["spherical"] = run.result == TranscodeResult::kOk ? IsSphericalMp4(output.WorkPath().c_str()) : 0;
  json["ms"] = MsSince(began);
  // A stopped job leaves its partial output, a failed one has removed its own: either
  // way the private file goes, and an old OUT stays as it was.
  if (run.result == TranscodeResult::kStopped)
    return FailWithResult(ResultCode(run.result), "stopped; nothing was written", json);
  if (run.result != TranscodeResult::kOk) {
    return FailWithResult(ResultCode(run.result), "converting " + in + " failed: " + ExplainTranscodeCode(run.result),
                          json);
  }
  // Commit gives the finished work file OUT's name; if that fails, OUT is reported as not written
  // with kOutputFailed.
  if (!output.Commit(&message)) return FailWithResult(ResultCode(TranscodeResult::kOutputFailed), message, json);
  return PrintResult(json);
}

}  // namespace kv::cli
