#pragma once
// Running a transcoder job from the command line: progress on standard error (the
// tool's progress line), and Ctrl-C (or SIGTERM) stopping the job.
#include <string>

#include "engine/transcode/transcode_job.h"

namespace kv::cli {

struct JobRun {
  transcode::TranscodeResult result = transcode::TranscodeResult::kOk;
  transcode::JobStats stats;
  long long ms = 0;  // wall time
  bool interrupted = false;
};

// Runs the job in this process, its progress on the line headed `what`.
JobRun RunTranscodeJob(const transcode::TranscodeRequest& request, const std::string& what);

// What a job's result means, for the "kavoro360: ..." line.
std::string ExplainTranscodeCode(transcode::TranscodeResult result);

}  // namespace kv::cli
