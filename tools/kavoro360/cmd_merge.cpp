// kavoro360 merge OUT IN1 IN2 ...: what the Merger does. Stitched MP4 files are joined
// in order without re-encoding, through the same list file and join job.
#include <string>
#include <vector>

#include "platform/strings/strings.h"
#include "calib/panorama_metadata.h"
#include "convert/core/concat_list_file.h"
#include "convert/core/convert_args.h"
#include "engine/transcode/transcode_result.h"
#include "platform/strings/file_problem.h"
#include "platform/paths/paths.h"
#include "tools/cli_core/cli.h"
#include "tools/kavoro360/job_runner.h"
#include "tools/cli_core/output_file.h"

namespace kv::cli {
namespace {

using transcode::ResultCode;
using transcode::TranscodeResult;

// Printed after an unknown option, and when OUT or every input is missing.
constexpr char kUsage[] = "usage: kavoro360 merge OUT IN1 [IN2 ...] [--force]";

}  // namespace

// The first plain argument is OUT and every later one is an input, kept in the order given;
// --force may come anywhere.
int RunMerge(const Args& args) {
  std::vector<std::string> inputs;
  std::string out;
  bool force = false;
  for (const std::string& a : args) {
    if (a == "--force") {
      force = true;
    } else if (a.rfind("--", 0) == 0) {
      return Fail("unknown option '" + a + "'\n" + kUsage);
    } else if (out.empty()) {
      out = a;
    } else {
      inputs.push_back(a);
    }
  }
  if (out.empty() || inputs.empty()) return Fail(kUsage);
  std::string message;
  // OUT is checked against the whole input list and --force before any input is opened.
  if (OutputFile::Check(out, inputs, force, &message) != OutputCheck::kOk) return Fail(message);
  Json json;
  json["result"] = 0;
  json["inputs"] = static_cast<int>(inputs.size());
  // Every input is checked before anything is written.
  for (const std::string& in : inputs) {
    const FileProblem problem = CheckFileOpens(in);
    if (problem != FileProblem::kNone)
      return FailWithResult(ResultCode(TranscodeResult::kInputUnreadable),
                            "cannot read " + in + ": " + FileProblemText(problem), json);
    // Only a return of exactly 1 counts as stitched; any other value refuses the input before
    // anything is written.
    if (IsSphericalMp4(in.c_str()) != 1) {
      return FailWithResult(IDS_NOT_YET_STITCHED,
                            in + " is not a stitched 360 file: " + LoadString(IDS_NOT_YET_STITCHED, kLangEnglish),
                            json);
    }
  }
  convert::ConcatListFile list;
  // The list of inputs is written into the private temp folder for the join job to read.
  if (!list.Write(PrivateTempFolder(), inputs, &message))
    return FailWithResult(ResultCode(TranscodeResult::kBadList), message, json);
  OutputFile output;
  // The work file is made only once every input and the list file are ready.
  if (!output.Create(out, force, &message))
    return FailWithResult(ResultCode(TranscodeResult::kOutputFailed), message, json);
  const JobRun run = RunTranscodeJob(convert::BuildMergeRequest(list.Path(), output.WorkPath()), "joining");
  // The list file is removed once the job returns, whatever its result.
  list.Remove();
  json["duration_ms"] = run.stats.durationMs;
  json["spherical"] = run.result == TranscodeResult::kOk ? IsSphericalMp4(output.WorkPath().c_str()) : 0;
  // The elapsed time is the job's own figure, run.ms.
  json["ms"] = run.ms;
  if (run.result == TranscodeResult::kStopped)
    return FailWithResult(ResultCode(run.result), "stopped; nothing was written", json);
  if (run.result != TranscodeResult::kOk) {
    return FailWithResult(ResultCode(run.result),
                          LoadString(IDS_MERGE_FAILED, kLangEnglish) + " " + ExplainTranscodeCode(run.result) +
                              " (see the lines above)",
                          json);
  }
  // OUT takes the joined file's name only after a successful join; otherwise an old OUT is left as
  // it was.
  if (!output.Commit(&message)) return FailWithResult(ResultCode(TranscodeResult::kOutputFailed), message, json);
  return PrintResult(json);
}

}  // namespace kv::cli
