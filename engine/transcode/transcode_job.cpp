/*
 * Runs a job by its request: Run resets the stats, refuses a request that CheckTranscodeRequest
 * rejects, honours an earlier stop, then passes a JobContext to the stitch, cut or join runner by
 * kind; two helpers give a core count and the spherical uuid box.
 */
#include "engine/transcode/transcode_job.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "calib/panorama_metadata.h"
#include "engine/transcode/job_parts.h"
#include "engine/transcode/moov_edit.h"
#include "engine/transcode/transcode_result.h"
#include "platform/ffmpeg_log/ffmpeg_log.h"
#include "platform/log/log.h"

namespace kv::transcode {
namespace {

constexpr char kLog[] = "transcode";

}  // namespace

int UsableCores() {
  cpu_set_t set;
  int n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  // The affinity mask's count, else the hardware's when that fails or gives 0; clamped to 1..16,
  // so 64 cores yield 16.
  return std::clamp(n, 1, 16);
}

std::vector<std::uint8_t> SphericalXmlBox(const std::vector<std::uint8_t>& payload) {
  if (!payload.empty()) return MakeUuidBox(kSphericalUuidBytes, payload);
  const char* xml = SphericalVideoXml();
  return MakeUuidBox(kSphericalUuidBytes, std::vector<std::uint8_t>(xml, xml + std::strlen(xml)));
}

TranscodeResult Job::Run(const TranscodeRequest& request) {
  log::RouteFfmpegLog();
  stats_ = JobStats();
  std::string error;
  if (!CheckTranscodeRequest(request, &error)) {
    KV_LOG_ERROR(kLog, "the job is refused: %s", error.c_str());
    return TranscodeResult::kBadArguments;
  }
  // Validation comes first, so a bad request reports kBadArguments even when a stop came before.
  if (StopRequested()) return TranscodeResult::kStopped;
  JobContext context(request, *this, progress_, &stats_);
  switch (request.kind) {
    case JobKind::kStitch: return RunStitch(context);
    case JobKind::kCut: return RunCut(context);
    case JobKind::kJoin: return RunJoin(context);
  }
  return TranscodeResult::kBadArguments;
}

}  // namespace kv::transcode
