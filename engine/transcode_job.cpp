/*
 * Runs one transcoder job. FFmpeg's log is routed into the program's log once per process, the
 * argument vector is parsed into a request, and a stitch's rotation is checked. The request is
 * then handed, as a JobContext, to the stitch, cut or join runner. The stats are reset at the
 * start of every Run, and the kind is published before the first stop check.
 */
#include "engine/transcode_job.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

#include "calib/panorama_metadata.h"
#include "engine/convert_api.h"
#include "engine/job_parts.h"
#include "engine/moov_edit.h"
#include "platform/log.h"

namespace kv::transcode {
namespace {

constexpr char kLog[] = "transcode";

// FFmpeg's own messages go to our log: errors as warnings (the job reports its own
// error), nothing below.
void FfmpegLog(void*, int level, const char* format, va_list args) {
  // FFmpeg's levels grow as severity falls, so only errors and worse pass.
  if (level > AV_LOG_ERROR || !log::Enabled(log::Level::kWarning)) return;
  char line[1024];
  // Longer messages are truncated to 1023 characters.
  std::vsnprintf(line, sizeof line, format, args);
  std::size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  if (n) KV_LOG_WARNING("ffmpeg", "%s", line);
}

}  // namespace

int UsableCores() {
  cpu_set_t set;
  int n = 0;
  // The affinity mask counts the cores this process may use; hardware_concurrency, which may be 0,
  // is the fallback. For example, 32 cores give 16, and a failed query with 0 gives 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(n, 1, 16);
}

std::vector<std::uint8_t> SphericalXmlBox(const std::vector<std::uint8_t>& payload) {
  // An empty payload gets the default XML, copied without its terminating NUL.
  if (!payload.empty()) return MakeUuidBox(kSphericalUuidBytes, payload);
  const char* xml = SphericalVideoXml();
  return MakeUuidBox(kSphericalUuidBytes, std::vector<std::uint8_t>(xml, xml + std::strlen(xml)));
}

void RouteFfmpegLog() {
  // A function-local static is initialised once, even with concurrent callers, so the callback is
  // installed only once.
  static const bool routed = [] {
    av_log_set_callback(&FfmpegLog);
    return true;
  }();
  (void)routed;
}

int Job::Run(int argc, const char* const* argv, int rotation, int flag) {
  RouteFfmpegLog();
  stats_ = JobStats();
  TranscodeRequest request;
  std::string error;
  if (!ParseTranscodeArgs(argc, argv, &request, &error)) {
    KV_LOG_ERROR(kLog, "synth_trans: %s", error.c_str());
    return KV_TRANSCODE_BAD_ARGUMENTS;
  }
  // Stored before the stop check so that StopConversion can tell a join apart.
  kind_.store(static_cast<int>(request.kind));
  if (request.kind == JobKind::kStitch && rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) {
    KV_LOG_ERROR(kLog, "synth_trans: rotation %d is not 0, 90, 180 or 270", rotation);
    return KV_TRANSCODE_BAD_ARGUMENTS;
  }
  // A stop asked for before Run is honoured here, before any file is touched.
  if (StopRequested()) return KV_TRANSCODE_STOPPED;
  JobContext context(request, rotation, flag != 0, *this, progress_, &stats_);
  switch (request.kind) {
    case JobKind::kStitch: return RunStitch(context);
    case JobKind::kCut: return RunCut(context);
    case JobKind::kJoin: return RunJoin(context);
  }
  return KV_TRANSCODE_BAD_ARGUMENTS;
}

}  // namespace kv::transcode
