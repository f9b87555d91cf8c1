// kavoro360 convert IN OUT: what the Converter does, without its window. A camera
// video goes through the companion library's transcoder with the argument vector the
// Converter builds; a camera photo through the photo stitcher.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/strings.h"
#include "calib/jpeg_codec.h"
#include "calib/panorama_metadata.h"
#include "calib/stitch_photo_file.h"
#include "convert/convert_args.h"
#include "convert/converter_check.h"
#include "engine/convert_api.h"
#include "engine/media_input.h"
#include "engine/transcode_request.h"
#include "tools/kavoro360/cli.h"
#include "tools/kavoro360/job_runner.h"

namespace kv::cli {
namespace {

constexpr char kUsage[] =
    "usage: kavoro360 convert IN OUT [--quality low|medium|high] [--rotation 0|90|180|270] [--start TIME] "
    "[--length TIME]";

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The photo's size from its JPEG header; false when it is no readable JPEG.
bool PhotoSize(const std::string& path, int* width, int* height) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  JpegStripDecoder decoder;
  if (!file || decoder.Open(file.get()) != 0) return false;
  *width = decoder.Width();
  *height = decoder.Height();
  return true;
}

int RunPhoto(const std::string& in, const std::string& out, int rotation, int quality) {
  const auto start = std::chrono::steady_clock::now();
  StitchPhotoInfo info;
  const int result = StitchPhotoFile(in.c_str(), out.c_str(), rotation, 0, quality, &info);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  Json json;
  json["result"] = result;
  json["kind"] = "photo";
  json["width"] = info.width;
  json["height"] = info.height;
  json["spherical"] = result == 0 ? IsPanoramaJpeg(out.c_str()) : 0;
  json["ms"] = ms.count();
  if (result != 0) Fail("stitching " + in + " failed: " + LoadString(IDS_STITCH_FAILED, kLangEnglish) + " (code " +
                        std::to_string(result) + ")");
  return PrintResult(json);
}

}  // namespace

int RunConvert(const Args& args) {
  std::string in, out;
  int rotation = 0;
  convert::Quality quality = convert::Quality::kMedium;
  std::int64_t startUs = 0, lengthUs = -1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--quality") {
      if (!hasValue) return Fail("--quality needs a value (low, medium or high)");
      const std::string v = args[++i];
      if (v == "low" || v == "0") quality = convert::Quality::kLow;
      else if (v == "medium" || v == "1") quality = convert::Quality::kMedium;
      else if (v == "high" || v == "2") quality = convert::Quality::kHigh;
      else return Fail("--quality takes low, medium or high, not '" + v + "'");
    } else if (a == "--rotation") {
      if (!hasValue) return Fail("--rotation needs a value (0, 90, 180 or 270)");
      const std::string v = args[++i];
      if (v != "0" && v != "90" && v != "180" && v != "270") return Fail("--rotation takes 0, 90, 180 or 270, not '" + v + "'");
      rotation = std::stoi(v);
    } else if (a == "--start" || a == "--length") {
      if (!hasValue) return Fail(a + " needs a time (seconds, or HH:MM:SS[.mmm])");
      std::int64_t us = 0;
      const std::string v = args[++i];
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
  if (!Exists(in)) return Fail("cannot open " + in, 1);
  if (SameFile(in, out)) return Fail("the output " + out + " is the input: refusing to overwrite it", 1);

  const bool photo = convert::IsPhotoPath(in);
  int width = 0, height = 0;
  std::int64_t durationUs = 0;
  if (photo) {
    PhotoSize(in, &width, &height);
  } else {
    transcode::MediaInput media;
    if (media.Open(in) == KV_TRANSCODE_OK) {
      width = media.Video()->codecpar->width;
      height = media.Video()->codecpar->height;
      durationUs = media.DurationUs();
    }
  }
  const convert::InputCheck check = convert::CheckConverterInput(in, photo, width, height);
  if (!check.passes) {
    Json json;
    json["result"] = check.messageId;
    json["kind"] = photo ? "photo" : "video";
    json["camera_type"] = check.cameraType;
    Fail(in + ": " + LoadString(check.messageId, kLangEnglish), 1);
    return PrintResult(json);
  }
  if (photo) return RunPhoto(in, out, rotation, static_cast<int>(quality));

  // The whole file unless a range is given; times in milliseconds as the Converter
  // passes them (the length rounded up so that the last frame stays in).
  convert::TimeRange range;
  range.startMs = startUs / 1000;
  if (lengthUs >= 0) {
    range.lengthMs = (lengthUs + 999) / 1000;
  } else {
    range.lengthMs = std::max<std::int64_t>(1, (durationUs - range.startMs * 1000 + 999) / 1000 + 1);
  }
  std::vector<std::string> vector = convert::BuildConvertArgs(in, out, quality, range, check.copyOnly);
  const JobRun run = RunTranscodeJob(vector, rotation, convert::HighQualityFlag(quality, check.copyOnly), "converting");
  // A stopped job leaves its partial output for the caller: it goes here. (A failed
  // job has removed its own.)
  if (run.result == KV_TRANSCODE_STOPPED && run.stats.outputCreated) ::unlink(out.c_str());
  Json json;
  json["result"] = run.result;
  json["kind"] = "video";
  json["width"] = run.stats.width;
  json["height"] = run.stats.height;
  json["frames"] = run.stats.frames;
  json["duration_ms"] = run.stats.durationMs;
  json["spherical"] = run.result == 0 ? IsSphericalMp4(out.c_str()) : 0;
  json["ms"] = run.ms;
  if (run.result != 0) Fail("converting " + in + " failed: " + ExplainTranscodeCode(run.result));
  return PrintResult(json);
}

}  // namespace kv::cli
