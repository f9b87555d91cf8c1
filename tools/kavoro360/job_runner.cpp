/*
 * Runs one transcode job in the foreground with a progress line and lets SIGINT or SIGTERM stop
 * it. RunTranscodeJob publishes the job through an atomic pointer and installs OnInterrupt for
 * both signals. It runs the job, then restores the previous handlers and clears the pointer before
 * the job leaves scope. The handler records that a signal came and asks the job to stop.
 * ExplainTranscodeCode turns a result into the message shown to the user.
 */
#include "tools/kavoro360/job_runner.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "tools/cli_core/cli.h"
#include "tools/cli_core/progress_line.h"

namespace kv::cli {

using transcode::TranscodeResult;

// Fails to compile unless the shared stopped code equals the transcoder's own stopped result.
static_assert(kResultStopped == transcode::ResultCode(TranscodeResult::kStopped),
              "a stop reads alike in every subcommand");

namespace {

// Null outside a run, so a signal arriving then only sets g_interrupted.
std::atomic<transcode::Job*> g_job{nullptr};
std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) {
  g_interrupted.store(true);
  if (transcode::Job* job = g_job.load()) job->Stop();  // an atomic store: safe in a handler
}

}  // namespace

std::string ExplainTranscodeCode(TranscodeResult result) {
  switch (result) {
    case TranscodeResult::kBadArguments: return "the transcoder refused the job";
    case TranscodeResult::kInputUnreadable:
      return "an input cannot be read (missing, not a movie, damaged or cut short)";
    case TranscodeResult::kNoVideo: return "an input has no video";
    case TranscodeResult::kNotCamera: return "the input carries no camera record to stitch with";
    case TranscodeResult::kInputsDiffer: return "the inputs differ in their coding parameters and cannot be joined";
    case TranscodeResult::kWriteFailed: return "writing the output failed (disk full?)";
    case TranscodeResult::kStopped: return "stopped";
    case TranscodeResult::kBadList: return "the list of inputs cannot be read";
    case TranscodeResult::kCodecFailed: return "a decoder or the H.264 encoder is missing or failed";
    case TranscodeResult::kNoMemory: return "out of memory";
    case TranscodeResult::kEmptyRange: return "the range holds no picture (it starts past the end)";
    case TranscodeResult::kOutputFailed: return "Failed to create output file.";
    default: return "code " + std::to_string(transcode::ResultCode(result));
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
  // Reset before the handlers go in, so an earlier run's interrupt is not carried over.
  g_interrupted.store(false);
  // Stored before the handlers are installed, so a signal right after installation already finds
  // the job.
  g_job.store(&job);
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);
  const auto start = std::chrono::steady_clock::now();
  run.result = job.Run(request);
  run.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // Handlers are restored before the pointer is cleared, so the handler never reaches a job that
  // has gone out of scope.
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  g_job.store(nullptr);
  progress.End();
  run.stats = job.Stats();
  // Reports whether a signal came during the run, even if the job went on to finish.
  run.interrupted = g_interrupted.load();
  return run;
}

}  // namespace kv::cli
