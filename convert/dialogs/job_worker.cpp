#include "convert/dialogs/job_worker.h"

namespace kv::convert {

JobWorker::JobWorker() : thread_([this] { Run(); }) {}

JobWorker::~JobWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    pending_ = false;  // a job not yet taken never starts
  }
  wake_.notify_all();
  thread_.join();
}

bool JobWorker::Start(Job job, Done done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (busy_.load() || quit_) return false;
    job_ = std::move(job);
    done_ = std::move(done);
    pending_ = true;
    busy_.store(true);
  }
  wake_.notify_one();
  return true;
}

void JobWorker::Run() {
  for (;;) {
    Job job;
    Done done;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return pending_ || quit_; });
      if (!pending_) return;  // quit with nothing to do
      pending_ = false;
      job = std::move(job_);
      done = std::move(done_);
    }
    const int result = job ? job() : -1;
    // Free before the result is handed on, so that the dialog may start the next job
    // as soon as it has the result.
    busy_.store(false);
    if (done) done(result);
  }
}

}  // namespace kv::convert
