#include "tools/kavoro360/job_runner.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "engine/convert_api.h"
#include "tools/kavoro360/cli.h"
#include "tools/kavoro360/progress_line.h"

namespace kv::cli {

static_assert(kResultStopped == KV_TRANSCODE_STOPPED, "a stop reads alike in every subcommand");

namespace {

std::atomic<transcode::Job*> g_job{nullptr};
std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) {
  g_interrupted.store(true);
  if (transcode::Job* job = g_job.load()) job->Stop();  // an atomic store: safe in a handler
}

}  // namespace

std::string ExplainTranscodeCode(int code) {
  switch (code) {
    case KV_TRANSCODE_BAD_ARGUMENTS: return "the transcoder refused the job";
    case KV_TRANSCODE_INPUT_UNREADABLE: return "an input cannot be read (missing, not a movie, damaged or cut short)";
    case KV_TRANSCODE_NO_VIDEO: return "an input has no video";
    case KV_TRANSCODE_NOT_CAMERA: return "the input carries no camera record to stitch with";
    case KV_TRANSCODE_INPUTS_DIFFER: return "the inputs differ in their coding parameters and cannot be joined";
    case KV_TRANSCODE_WRITE_FAILED: return "writing the output failed (disk full?)";
    case KV_TRANSCODE_STOPPED: return "stopped";
    case KV_TRANSCODE_BAD_LIST: return "the list of inputs cannot be read";
    case KV_TRANSCODE_CODEC_FAILED: return "a decoder or the H.264 encoder is missing or failed";
    case KV_TRANSCODE_NO_MEMORY: return "out of memory";
    case KV_TRANSCODE_EMPTY_RANGE: return "the range holds no picture (it starts past the end)";
    case KV_TRANSCODE_OUTPUT_FAILED: return "Failed to create output file.";
    default: return "code " + std::to_string(code);
  }
}

JobRun RunTranscodeJob(const transcode::TranscodeRequest& request, const std::string& what) {
  JobRun run;
  transcode::Job job;
  ProgressLine progress(what);
  job.SetProgress([&progress](float percent) { progress.Update(percent); });
  struct sigaction action{}, oldInt{}, oldTerm{};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  g_interrupted.store(false);
  g_job.store(&job);
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);
  const auto start = std::chrono::steady_clock::now();
  run.result = transcode::ResultCode(job.Run(request));
  run.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  g_job.store(nullptr);
  progress.End();
  run.stats = job.Stats();
  run.interrupted = g_interrupted.load();
  return run;
}

}  // namespace kv::cli
