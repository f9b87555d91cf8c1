// kavoro360 reframe IN OUT: a flat video along a path of views (a reframe export job),
// with the source's sound for the same stretch. Runs as fast as the machine goes.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert/core/convert_args.h"
#include "convert/reframe/keys_file.h"
#include "convert/reframe_export/export_job.h"
#include "playback/probe/media_probe.h"
#include "platform/strings/file_problem.h"
#include "platform/strings/strings.h"
#include "tools/cli_core/cli.h"
#include "tools/cli_core/output_file.h"
#include "tools/cli_core/progress_line.h"
#include "tools/kavoro360_view/view_mode_option.h"
#include "tools/kavoro360_view/view_option.h"

namespace kv::cli {
namespace {

struct ReframeOptions {
  std::string in, out;
  int mode = -1;
  std::vector<reframe::KeyView> views;  // from --view: times from the start of the clip
  std::string keysPath;                 // --keys: times of the source
  int width = 1920, height = 1080;
  bool sizeGiven = false;
  double fps = 0;      // 0: the source's
  double start = 0;    // seconds
  bool startGiven = false;
  double length = -1;  // seconds; -1: to the end
  bool flip = false;
  bool force = false;
  std::string codec;  // "h264", "hevc", or empty: by the output's width
};

// Parses the options; false with the message of a usage error.
bool Parse(const Args& args, ReframeOptions* o, std::string* error) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--flip") {
      o->flip = true;
      continue;
    }
    if (a == "--force") {
      o->force = true;
      continue;
    }
    if (a.rfind("--", 0) != 0) {
      positional.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) return *error = a + " needs a value", false;
    const std::string& v = args[++i];
    char* end = nullptr;
    if (a == "--mode") {
      o->mode = ParseViewModeOption(v);
      if (o->mode == kViewNone)
        return *error = std::string("--mode takes ") + kViewModeChoices + ", not '" + v + "'", false;
    } else if (a == "--keys") {
      o->keysPath = v;
    } else if (a == "--view") {
      reframe::KeyView key;
      if (!ParseKeyView(v, &key, error)) return false;
      if (!o->views.empty() && key.time <= o->views.back().time)
        return *error = "--view times must rise from one view to the next", false;
      o->views.push_back(key);
    } else if (a == "--size") {
      int w = 0, h = 0, used = 0;
      if (std::sscanf(v.c_str(), "%dx%d%n", &w, &h, &used) != 2 || static_cast<std::size_t>(used) != v.size() ||
          w < 16 || h < 16 || w > 65536 || h > 65536)
        return *error = "--size must be WxH between 16 and 65536", false;
      if (w % 2 || h % 2) return *error = "--size must be even in both directions (4:2:0 video)", false;
      o->width = w, o->height = h;
      o->sizeGiven = true;
    } else if (a == "--fps") {
      const double f = std::strtod(v.c_str(), &end);
      if (end != v.c_str() + v.size() || !(f >= 1 && f <= 240)) return *error = "--fps must be a number from 1 to 240", false;
      o->fps = f;
    } else if (a == "--codec") {
      transcode::VideoCodec named;
      if (v.empty() || !convert::ChooseCodec(v, 0, &named))
        return *error = "--codec takes h264 or hevc, not '" + v + "'", false;
      o->codec = v;
    } else if (a == "--start") {
      if (!ParseTime(v, &o->start)) return *error = "--start must be seconds or HH:MM:SS[.mmm]", false;
      o->startGiven = true;
    } else if (a == "--length") {
      if (!ParseTime(v, &o->length) || o->length <= 0)
        return *error = "--length must be a positive time in seconds or HH:MM:SS[.mmm]", false;
    } else {
      return *error = "unknown option '" + a + "'", false;
    }
  }
  if (positional.size() != 2) return *error = "usage: kavoro360 reframe IN OUT [options] (see --help)", false;
  if (!o->keysPath.empty() && !o->views.empty()) return *error = "--keys and --view do not go together", false;
  if (!o->keysPath.empty() && o->mode >= 0)
    return *error = "--keys and --mode do not go together: each key names its mode", false;
  o->in = positional[0];
  o->out = positional[1];
  return true;
}

// What a keys file decides that the options leave open: the output size, and the
// stretch of the source (the keys' span; from the first key to the end for one key).
void ApplyKeysFile(const reframe::KeysFile& keys, ReframeOptions* o) {
  if (!o->sizeGiven && keys.width > 0) o->width = keys.width, o->height = keys.height;
  if (o->startGiven) return;
  o->start = keys.keys.front().time;
  if (o->length < 0 && keys.keys.size() > 1) o->length = keys.keys.back().time - o->start;
}

reframe::ExportJob* g_job = nullptr;
void OnInterrupt(int) {
  if (g_job) g_job->Stop();
}

}  // namespace

int RunReframe(const Args& args) {
  ReframeOptions o;
  std::string error;
  if (!Parse(args, &o, &error)) return Fail(error);
  reframe::KeysFile keys;
  if (!o.keysPath.empty()) {
    if (reframe::ReadKeysFile(o.keysPath, &keys, &error) != reframe::KeysFileResult::kOk) return Fail(error);
    ApplyKeysFile(keys, &o);
  }
  if (OutputFile::Check(o.out, {o.in}, o.force, &error) != OutputCheck::kOk) return Fail(error);
  const auto began = std::chrono::steady_clock::now();
  if (IsPhotoFileName(o.in) && o.length < 0) return Fail("a photo needs --length");
  Json out;
  out["result"] = 0;
  out["frames"] = 0;
  out["width"] = o.width;
  out["height"] = o.height;
  out["duration_ms"] = 0;
  out["audio"] = 0;
  out["ms"] = 0;
  // The codec follows the output's width unless chosen; one that cannot encode it here
  // is refused before anything is written.
  transcode::VideoCodec codec;
  convert::ChooseCodec(o.codec, o.width, &codec);  // the name was checked with the options
  const convert::CodecCheck codecCheck = convert::CheckCodec(codec, o.width, o.height);
  const std::string why = convert::CodecCheckText(codecCheck, codec, o.width, o.height) + "; nothing was written";
  if (codecCheck == convert::CodecCheck::kTooLarge) return Fail("--size " + why);
  if (codecCheck == convert::CodecCheck::kEncoderMissing) return FailWithResult(kResultFailed, why, out);
  if (codec == transcode::VideoCodec::kH264 && o.width > convert::kWidestForH264)
    std::fprintf(stderr, "%s\n", LoadString(IDS_H264_TOO_WIDE_FOR_DEVICES, kLangEnglish).c_str());
  const FileProblem problem = CheckFileOpens(o.in);
  if (problem != FileProblem::kNone)
    return FailWithResult(kResultFailed, "cannot read " + o.in + ": " + FileProblemText(problem), out);

  // The path in times of the source: the keys file's as they are, --view's from the
  // start, in the --mode (or the file's start mode).
  reframe::ExportRequest request;
  request.input = o.in;
  request.path = keys.keys;
  for (reframe::KeyView key : o.views) {
    key.mode = kViewNone;
    key.time += o.start;
    request.path.push_back(key);
  }
  request.mode = o.mode;
  request.width = o.width;
  request.height = o.height;
  request.fps = o.fps;
  request.start = o.start;
  request.length = o.length;
  request.flip = o.flip;
  request.codec = codec;

  // The file is written under a private name beside OUT and takes OUT's name only
  // when it is complete.
  OutputFile output;
  if (!output.Create(o.out, o.force, &error)) return FailWithResult(kResultFailed, error, out);
  request.output = output.WorkPath();

  reframe::ExportJob job;
  reframe::ExportStats stats;
  ProgressLine progress("reframing");
  g_job = &job;
  auto* oldInt = std::signal(SIGINT, OnInterrupt);
  auto* oldTerm = std::signal(SIGTERM, OnInterrupt);
  const reframe::ExportResult result =
      job.Run(request, [&](double percent) { progress.Update(percent); }, &stats, &error);
  std::signal(SIGINT, oldInt);
  std::signal(SIGTERM, oldTerm);
  g_job = nullptr;
  progress.End();
  if (!stats.warning.empty()) std::fprintf(stderr, "kavoro360: %s\n", stats.warning.c_str());

  out["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  switch (result) {
    case reframe::ExportResult::kOk:
      break;
    case reframe::ExportResult::kTooLarge:
      return Fail("--size " + error);
    case reframe::ExportResult::kModeUnsuitable:
      if (stats.badKey >= 0 && !o.keysPath.empty())
        return Fail(o.keysPath + ": line " + std::to_string(keys.modeLines[static_cast<std::size_t>(stats.badKey)]) +
                    ": key " + std::to_string(stats.badKey + 1) + ": \"mode\": " + error);
      return Fail("--mode: " + error);
    case reframe::ExportResult::kNotStarted:
      return FailWithResult(stats.recordingCode, error, out);
    case reframe::ExportResult::kStopped:
      return FailWithResult(kResultStopped, "stopped; nothing was written", out);
    default:
      return FailWithResult(kResultFailed, error, out);
  }
  out["frames"] = stats.frames;
  out["audio"] = stats.audio ? 1 : 0;
  out["drawn_on"] = stats.drewOnCpu ? "cpu" : "opengl";
  out["duration_ms"] = stats.durationMs;
  if (!output.Commit(&error)) return FailWithResult(kResultFailed, error, out);
  out["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  return PrintResult(out);
}

}  // namespace kv::cli
