#pragma once
// One logging path for every library and program: a line has a level and a module
// name, goes to a replaceable sink (standard error by default) and is dropped below
// the threshold. The threshold starts at "warning"; KAVORO360_LOG=debug|info|warning|
// error|quiet sets it at start, and programs may set it from a --verbose flag.
// Plain C++ without Qt, safe from any thread.
#include <cstdarg>

namespace kv::log {

enum class Level { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3, kQuiet = 4 };

// Receives one finished line (no trailing newline) with its level and module.
using Sink = void (*)(Level level, const char* module, const char* line);

// Replaces the sink; null restores the default (standard error). Returns the old one.
Sink SetSink(Sink sink);
void SetThreshold(Level level);
Level Threshold();
// True when a line of this level would be written (to skip costly formatting).
bool Enabled(Level level);

// "debug", "info", "warning", "error", "quiet" -> level; false for anything else.
bool ParseLevel(const char* text, Level* level);

void Write(Level level, const char* module, const char* format, ...) __attribute__((format(printf, 3, 4)));
void WriteV(Level level, const char* module, const char* format, va_list args);

}  // namespace kv::log

#define KV_LOG_DEBUG(module, ...) ::kv::log::Write(::kv::log::Level::kDebug, module, __VA_ARGS__)
#define KV_LOG_INFO(module, ...) ::kv::log::Write(::kv::log::Level::kInfo, module, __VA_ARGS__)
#define KV_LOG_WARNING(module, ...) ::kv::log::Write(::kv::log::Level::kWarning, module, __VA_ARGS__)
#define KV_LOG_ERROR(module, ...) ::kv::log::Write(::kv::log::Level::kError, module, __VA_ARGS__)
