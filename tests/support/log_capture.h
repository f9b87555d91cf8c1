#pragma once
// Collects the program's log lines for the life of the object (every level).
#include <string>

#include "platform/log/log.h"

namespace kv::test {

class LogCapture {
 public:
  LogCapture() : oldThreshold_(log::Threshold()) {
    Text().clear();
    oldSink_ = log::SetSink(&Collect);
    log::SetThreshold(log::Level::kDebug);
  }
  ~LogCapture() {
    log::SetSink(oldSink_);
    log::SetThreshold(oldThreshold_);
  }
  // Every line so far, each followed by "\n".
  std::string Lines() const { return Text(); }

 private:
  static std::string& Text() {
    static std::string text;
    return text;
  }
  static void Collect(log::Level, const char*, const char* line) { Text() += std::string(line) + "\n"; }
  log::Sink oldSink_;
  log::Level oldThreshold_;
};

}  // namespace kv::test
