#pragma once
// The worker thread of a dialog that runs long jobs (a conversion, a merge). It waits
// for a start, runs the job on its own thread and hands the result to a function of
// the caller's (which posts it to the dialog: boxes are shown by the dialog's thread).
// Busy, the pending start and quit are shared with the dialog's thread under a lock
// or as atomics.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kv::convert {

class JobWorker {
 public:
  using Job = std::function<int()>;
  using Done = std::function<void(int result)>;  // runs on the worker thread

  // Starts the thread, which waits for the first job.
  JobWorker();
  // Ends the thread after the running job (the owner asks that job to stop first).
  ~JobWorker();
  JobWorker(const JobWorker&) = delete;
  JobWorker& operator=(const JobWorker&) = delete;

  // Hands the thread a job; false (and nothing happens) while one runs or waits.
  bool Start(Job job, Done done);
  // A job was handed over and has not returned yet.
  bool Busy() const { return busy_.load(); }

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;  // the start event: set by Start, taken by the thread
  bool quit_ = false;
  std::atomic<bool> busy_{false};
  Job job_;
  Done done_;
  std::thread thread_;
};

}  // namespace kv::convert
