/*
 * Formats log lines and hands them to a replaceable sink. The threshold and the sink are atomics,
 * so any thread may read or replace them without a lock. WriteV checks the threshold before
 * formatting, formats into a fixed buffer, strips trailing newlines and calls the current sink.
 */
#include "platform/log/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kv::log {

namespace {

const char* LevelName(Level level) {
  switch (level) {
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kWarning: return "warning";
    case Level::kError: return "error";
    default: return "";
  }
}

void WriteToStandardError(Level level, const char* module, const char* line) {
  // One fprintf per line keeps lines from different threads whole.
  std::fprintf(stderr, "[%s] %s: %s\n", module, LevelName(level), line);
}

Level InitialThreshold() {
  Level level = Level::kWarning;
  const char* text = std::getenv("KAVORO360_LOG");
  if (text && *text) ParseLevel(text, &level);
  return level;
}

std::atomic<Sink> g_sink{&WriteToStandardError};

std::atomic<int>& ThresholdValue() {
  // The start value comes from KAVORO360_LOG on first use. An unknown value leaves warning,
  // because ParseLevel then leaves the level untouched.
  static std::atomic<int> value{static_cast<int>(InitialThreshold())};
  return value;
}

}  // namespace

// Null puts the default back, so the sink loaded in WriteV is never null.
Sink SetSink(Sink sink) { return g_sink.exchange(sink ? sink : &WriteToStandardError); }

void SetThreshold(Level level) { ThresholdValue().store(static_cast<int>(level)); }

Level Threshold() { return static_cast<Level>(ThresholdValue().load()); }

bool Enabled(Level level) {
  // kQuiet lines are never written. A threshold of quiet (4) drops everything, since each real
  // level is below 4.
  return level != Level::kQuiet && static_cast<int>(level) >= ThresholdValue().load();
}

bool ParseLevel(const char* text, Level* level) {
  static const struct { const char* name; Level level; } kNames[] = {
      {"debug", Level::kDebug}, {"info", Level::kInfo},   {"warning", Level::kWarning},
      {"error", Level::kError}, {"quiet", Level::kQuiet},
  };
  if (!text) return false;
  for (const auto& n : kNames) {
    if (std::strcmp(text, n.name) == 0) {
      *level = n.level;
      return true;
    }
  }
  return false;
}

void WriteV(Level level, const char* module, const char* format, va_list args) {
  if (!Enabled(level)) return;
  char line[1024];
  // Longer output is truncated to 1023 characters plus the terminator.
  std::vsnprintf(line, sizeof line, format, args);
  std::size_t n = std::strlen(line);
  while (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
  g_sink.load()(level, module ? module : "", line);
}

void Write(Level level, const char* module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(level, module, format, args);
  va_end(args);
}

}  // namespace kv::log
