#pragma once
// The transcoder as a C++ object: one job with its own progress callback and stop,
// for callers that link the engine directly (the command-line tool, tests). The C
// entry points of libconvert.so (engine/convert_api.h) run their jobs through it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/transcode_request.h"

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

  // Runs the job the vector describes (engine/convert_api.h) and returns its code.
  // One job per object at a time.
  int Run(int argc, const char* const* argv, int rotation, int flag);

  // Asks the job to stop: it returns KV_TRANSCODE_STOPPED within half a second. From
  // any thread, before or while Run runs; only an atomic store, so a signal handler
  // may call it.
  void Stop() { stop_.store(true); }

  // Stop, but only when the job is a stitch or a cut (what stop_transcoding asks).
  void StopConversion() { stopConversion_.store(true); }

  bool StopRequested() const {
    return stop_.load() || (stopConversion_.load() && kind_.load() != static_cast<int>(JobKind::kJoin));
  }

  // The kind of the running job once its vector is read; -1 before.
  int Kind() const { return kind_.load(); }
  const JobStats& Stats() const { return stats_; }

 private:
  Progress progress_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stopConversion_{false};
  std::atomic<int> kind_{-1};
  JobStats stats_;
};

}  // namespace kv::transcode
