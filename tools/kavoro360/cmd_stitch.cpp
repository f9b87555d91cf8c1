// kavoro360 stitch IN.jpg OUT.jpg: the photo stitching engine on one camera photo.
#include <chrono>
#include <cstdlib>
#include <string>

#include "calib/stitch_photo_file.h"
#include "convert/core/convert_args.h"
#include "platform/strings/file_problem.h"
#include "tools/cli_core/cli.h"
#include "tools/cli_core/cli_options.h"
#include "tools/cli_core/output_file.h"

namespace kv::cli {
namespace {

constexpr char kUsage[] =
    "usage: kavoro360 stitch IN.jpg OUT.jpg [--rotation 0|90|180|270] [--quality 0|1|2] [--yaw DEG] [--pitch DEG] [--roll DEG] [--no-match] [--force]";

// Maps the stitch codes to messages; any other code is shown as its number.
std::string Explain(StitchCode code) {
  switch (code) {
    case StitchCode::kInputOpenFailed: return "cannot open the input";
    case StitchCode::kNoResources: return "out of memory, photo too large, or the output cannot be written";
    case StitchCode::kUnsupportedSampling: return "the photo is not YCbCr 4:2:0, 4:2:2 or 4:4:4";
    case StitchCode::kJpegCorrupt: return "the photo is no readable JPEG";
    case StitchCode::kJpegTruncated: return "the photo is cut short";
    case StitchCode::kJpegWriteFailed: return "writing the output failed";
    default: return "code " + std::to_string(ToCode(code));
  }
}

}  // namespace

int RunStitch(const Args& args) {
  std::string in, out;
  int rotation = 0, quality = 0;
  StitchPhotoOptions options;
  bool force = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    if (args[i] == "--force") {
      force = true;
    } else if (args[i] == "--no-match") {
      options.matchLenses = false;
    } else if (args[i] == "--rotation" && i + 1 < args.size()) {
      // The range allows 0..270 and the %90 test rejects values such as 45; ParseWhole's own
      // message is replaced by the fixed one.
      if (!ParseWhole("--rotation", args[++i], 0, 270, &rotation, &error) || rotation % 90 != 0)
        return Fail("--rotation takes 0, 90, 180 or 270");
    } else if ((args[i] == "--yaw" || args[i] == "--pitch" || args[i] == "--roll") && i + 1 < args.size()) {
      const std::string& option = args[i];
      // --yaw, --pitch and --roll all go through one parser that gets the option's name and fills
      // options.turn.
      if (!convert::ParseTurnOption(option, args[++i], &options.turn, &error)) return Fail(error);
    } else if (args[i] == "--quality" && i + 1 < args.size()) {
      if (!ParseWhole("--quality", args[++i], 0, 2, &quality, &error)) return Fail(error);
    } else if (args[i].rfind("--", 0) != 0 && in.empty()) {
      in = args[i];
    } else if (args[i].rfind("--", 0) != 0 && out.empty()) {
      out = args[i];
    } else {
      return Fail(kUsage);
    }
  }
  if (in.empty() || out.empty()) return Fail(kUsage);
  std::string message;
  if (OutputFile::Check(out, {in}, force, &message) != OutputCheck::kOk) return Fail(message);

  // Taken before the input is checked, so "ms" covers opening the input, creating the output and
  // stitching.
  const auto start = std::chrono::steady_clock::now();
  Json json;
  // These keys are set up front so every failure report has them; "ms" appears only once stitching
  // was tried.
  json["result"] = 0;
  json["width"] = 0;
  json["height"] = 0;
  json["camera_type"] = 0;
  const FileProblem problem = CheckFileOpens(in);
  if (problem != FileProblem::kNone)
    return FailWithResult(ToCode(StitchCode::kInputOpenFailed), "cannot read " + in + ": " + FileProblemText(problem),
                          json);
  OutputFile output;
  // A failure to create the output is reported under the kNoResources code, whose message covers
  // an unwritable output.
  if (!output.Create(out, force, &message)) return FailWithResult(ToCode(StitchCode::kNoResources), message, json);
  StitchPhotoInfo info;
  const StitchCode result = StitchPhotoFile(in.c_str(), output.WorkPath().c_str(), rotation, 0, quality, &info, options);
  // Copied even when stitching failed, so a failure report carries whatever the stitcher filled
  // in.
  json["width"] = info.width;
  json["height"] = info.height;
  json["camera_type"] = info.cameraType;
  json["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (result != StitchCode::kOk)
    return FailWithResult(ToCode(result), "stitching " + in + " failed: " + Explain(result), json);
  // The stitched file stays at the work path until Commit; a failed commit is also reported as
  // kNoResources.
  if (!output.Commit(&message)) return FailWithResult(ToCode(StitchCode::kNoResources), message, json);
  return PrintResult(json);
}

}  // namespace kv::cli
