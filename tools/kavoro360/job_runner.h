#pragma once
// Running a transcoder job from the command line: progress on standard error (the
// tool's progress line), and Ctrl-C (or SIGTERM) stopping the job.
#include <string>
#include <vector>

#include "engine/transcode_job.h"

namespace kv::cli {

struct JobRun {
  int result = 0;
  transcode::JobStats stats;
  long long ms = 0;  // wall time
  bool interrupted = false;
};

// Runs the vector (argv[0] the program name) with the rotation and flag.
JobRun RunTranscodeJob(std::vector<std::string> args, int rotation, int flag, const std::string& what);

// What an engine code means, for the "kavoro360: ..." line.
std::string ExplainTranscodeCode(int code);

}  // namespace kv::cli
