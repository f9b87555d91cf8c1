// kavoro360 merge OUT IN1 IN2 ...: what the Merger does. Stitched MP4 files are joined
// in order without re-encoding, through the same list file and concat vector.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/strings.h"
#include "calib/panorama_metadata.h"
#include "convert/concat_list_file.h"
#include "convert/convert_args.h"
#include "engine/convert_api.h"
#include "platform/paths.h"
#include "tools/kavoro360/cli.h"
#include "tools/kavoro360/job_runner.h"

namespace kv::cli {
namespace {

constexpr char kUsage[] = "usage: kavoro360 merge OUT IN1 [IN2 ...]";

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

int RunMerge(const Args& args) {
  std::vector<std::string> inputs;
  std::string out;
  for (const std::string& a : args) {
    if (a.rfind("--", 0) == 0) return Fail("unknown option '" + a + "'\n" + kUsage);
    if (out.empty()) {
      out = a;
    } else {
      inputs.push_back(a);
    }
  }
  if (out.empty() || inputs.empty()) return Fail(kUsage);
  // Every input is checked before anything is written.
  for (const std::string& in : inputs) {
    if (SameFile(in, out)) return Fail("the output " + out + " is the input " + in + ": refusing to overwrite it", 1);
    if (IsSphericalMp4(in.c_str()) != 1) {
      return Fail(in + " is not a stitched 360 file: " + LoadString(IDS_NOT_YET_STITCHED, kLangEnglish), 1);
    }
  }
  convert::ConcatListFile list;
  std::string error;
  if (!list.Write(PrivateTempFolder(), inputs, &error)) return Fail(error, 1);
  const JobRun run = RunTranscodeJob(convert::BuildMergeArgs(list.Path(), out), 0, 0, "joining");
  list.Remove();
  if (run.result == KV_TRANSCODE_STOPPED && run.stats.outputCreated) ::unlink(out.c_str());
  Json json;
  json["result"] = run.result;
  json["inputs"] = static_cast<int>(inputs.size());
  json["duration_ms"] = run.stats.durationMs;
  json["spherical"] = run.result == 0 ? IsSphericalMp4(out.c_str()) : 0;
  json["ms"] = run.ms;
  if (run.result != 0)
    Fail(LoadString(IDS_MERGE_FAILED, kLangEnglish) + " " + ExplainTranscodeCode(run.result) + " (see the lines above)");
  return PrintResult(json);
}

}  // namespace kv::cli
