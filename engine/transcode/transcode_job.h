#pragma once
// The transcoder as a C++ object: one job with its own progress callback and stop.
// Every caller runs its jobs through it: the Converter, the Merger, the command-line
// tool, and the C entry points of libconvert.so (engine/api/convert_api.h), which parse
// their argument vectors into a request first.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/transcode/transcode_request.h"
#include "engine/transcode/transcode_result.h"

namespace kv::transcode {

// What a finished job wrote.
struct JobStats {
  std::int64_t frames = 0;      // video frames written
  std::int64_t durationMs = 0;  // length of the output's video
  int width = 0, height = 0;    // its picture size
  int inputs = 0;               // files read (a join: the listed ones)
  bool outputCreated = false;   // the output file was created (or truncated)
  std::string error;            // why a failed join failed, in words (English); "" when not told
};

class Job {
 public:
  // percent of the output's duration written so far; called on the thread that
  // runs the job, at least twice a second, and with 100 at the end of a success.
  using Progress = std::function<void(float percent)>;

  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void SetProgress(Progress progress) { progress_ = std::move(progress); }

  // Runs the job the request describes and returns how it ended: kBadArguments
  // (nothing done) when CheckTranscodeRequest refuses it, kStopped after a stop (the
  // partial output stays for the caller), another failure after removing the output
  // it created. One job per object at a time.
  TranscodeResult Run(const TranscodeRequest& request);

  // Asks the job to stop: it returns kStopped within half a second. From any thread,
  // before or while Run runs; only an atomic store, so a signal handler may call it.
  void Stop() { stop_.store(true); }
  bool StopRequested() const { return stop_.load(); }

  const JobStats& Stats() const { return stats_; }

 private:
  Progress progress_;
  std::atomic<bool> stop_{false};
  JobStats stats_;
};

}  // namespace kv::transcode
