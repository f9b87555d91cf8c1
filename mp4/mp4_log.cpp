#include "mp4/mp4_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "mp4/mp4_common.h"
#include "platform/log/log.h"

namespace {

// By default the reader's walk lines are debug lines of the program's log.
void WriteToProgramLog(const char* line) { KV_LOG_DEBUG("mp4", "%s", line); }

std::atomic<MP4LogFunction> g_log_function{&WriteToProgramLog};

}  // namespace

extern "C" void MP4SetLogFunction(MP4LogFunction function) { g_log_function.store(function); }

namespace kv::mp4 {

void Log(const char* format, ...) {
  MP4LogFunction function = g_log_function.load();
  if (!function) return;
  if (function == &WriteToProgramLog && !kv::log::Enabled(kv::log::Level::kDebug)) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  function(line);
}

}  // namespace kv::mp4
