// The transcoder's C entry points in libconvert.so: a thin layer over the same Job the
// program's own callers run. synth_trans parses its vector into a request and runs a
// job of its own; the process-wide stop_transcoding and progress callback reach the
// jobs of the Converter's forms (stitch and cut) through each job's own stop and
// progress, never a join.
#include "engine/api/convert_api.h"

#include <mutex>
#include <set>
#include <string>

#include "engine/transcode/transcode_job.h"
#include "platform/log/log.h"

#define KV_EXPORT __attribute__((visibility("default")))

namespace {

using kv::transcode::TranscodeResult;

static_assert(static_cast<int>(TranscodeResult::kOk) == KV_TRANSCODE_OK);
static_assert(static_cast<int>(TranscodeResult::kBadArguments) == KV_TRANSCODE_BAD_ARGUMENTS);
static_assert(static_cast<int>(TranscodeResult::kInputUnreadable) == KV_TRANSCODE_INPUT_UNREADABLE);
static_assert(static_cast<int>(TranscodeResult::kNoVideo) == KV_TRANSCODE_NO_VIDEO);
static_assert(static_cast<int>(TranscodeResult::kNotCamera) == KV_TRANSCODE_NOT_CAMERA);
static_assert(static_cast<int>(TranscodeResult::kInputsDiffer) == KV_TRANSCODE_INPUTS_DIFFER);
static_assert(static_cast<int>(TranscodeResult::kWriteFailed) == KV_TRANSCODE_WRITE_FAILED);
static_assert(static_cast<int>(TranscodeResult::kStopped) == KV_TRANSCODE_STOPPED);
static_assert(static_cast<int>(TranscodeResult::kBadList) == KV_TRANSCODE_BAD_LIST);
static_assert(static_cast<int>(TranscodeResult::kCodecFailed) == KV_TRANSCODE_CODEC_FAILED);
static_assert(static_cast<int>(TranscodeResult::kNoMemory) == KV_TRANSCODE_NO_MEMORY);
static_assert(static_cast<int>(TranscodeResult::kEmptyRange) == KV_TRANSCODE_EMPTY_RANGE);
static_assert(static_cast<int>(TranscodeResult::kOutputFailed) == KV_TRANSCODE_OUTPUT_FAILED);
static_assert(static_cast<int>(TranscodeResult::kNotSupported) == KV_TRANSCODE_NOT_SUPPORTED);

// The stitches and cuts running now, and the progress registration new ones take.
struct Registry {
  std::mutex mutex;
  std::set<kv::transcode::Job*> conversions;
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
  kv::transcode::TranscodeRequest request;
  std::string error;
  if (!kv::transcode::ParseTranscodeArgs(argc, argv, &request, &error)) {
    KV_LOG_ERROR("transcode", "synth_trans: %s", error.c_str());
    return KV_TRANSCODE_BAD_ARGUMENTS;
  }
  request.rotation = rotation;
  request.highQuality = flag != 0;
  const bool conversion = request.kind != kv::transcode::JobKind::kJoin;
  Registry& r = Jobs();
  kv::transcode::Job job;
  if (conversion) {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.callback) {
      const kv_progress_callback callback = r.callback;
      void* const context = r.context;
      job.SetProgress([callback, context](float percent) { callback(percent, context); });
    }
    r.conversions.insert(&job);
  }
  const int result = kv::transcode::ResultCode(job.Run(request));
  if (conversion) {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.conversions.erase(&job);
  }
  return result;
}

KV_EXPORT void stop_transcoding(void) {
  Registry& r = Jobs();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (kv::transcode::Job* job : r.conversions) job->Stop();
}

KV_EXPORT void setposition_callback(kv_progress_callback callback, void* context) {
  Registry& r = Jobs();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.callback = callback;
  r.context = context;
}

KV_EXPORT int synth_image(int, char**, int, int, int) { return KV_TRANSCODE_NOT_SUPPORTED; }

}  // extern "C"
