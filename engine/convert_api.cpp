// The transcoder's C entry points in libconvert.so: each synth_trans call runs a job
// of its own; stop_transcoding and the progress callback reach the jobs of the
// Converter's forms (stitch and cut), never a join.
#include "engine/convert_api.h"

#include <mutex>
#include <set>

#include "engine/transcode_job.h"

#define KV_EXPORT __attribute__((visibility("default")))

namespace {

struct Registry {
  std::mutex mutex;
  std::set<kv::transcode::Job*> running;
  kv_progress_callback callback = nullptr;
  void* context = nullptr;
};

Registry& Jobs() {
  static Registry* registry = new Registry;  // never destroyed: jobs may outlive static destruction
  return *registry;
}

}  // namespace

extern "C" {

KV_EXPORT int synth_trans(int argc, char** argv, int rotation, int reserved, int flag) {
  (void)reserved;
  Registry& r = Jobs();
  kv::transcode::Job job;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.callback) {
      const kv_progress_callback callback = r.callback;
      void* const context = r.context;
      job.SetProgress([&job, callback, context](float percent) {
        if (job.Kind() != static_cast<int>(kv::transcode::JobKind::kJoin)) callback(percent, context);
      });
    }
    r.running.insert(&job);
  }
  const int result = job.Run(argc, argv, rotation, flag);
  std::lock_guard<std::mutex> lock(r.mutex);
  r.running.erase(&job);
  return result;
}

KV_EXPORT void stop_transcoding(void) {
  Registry& r = Jobs();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (kv::transcode::Job* job : r.running) job->StopConversion();
}

KV_EXPORT void setposition_callback(kv_progress_callback callback, void* context) {
  Registry& r = Jobs();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.callback = callback;
  r.context = context;
}

KV_EXPORT int synth_image(int, char**, int, int, int) { return KV_TRANSCODE_NOT_SUPPORTED; }

}  // extern "C"
