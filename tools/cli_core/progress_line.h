#pragma once
// Progress of a long job (convert, merge, reframe) on standard error, in one format:
// on a terminal one line redrawn in place with a bar, the percent done and the time
// left; otherwise (a log, a pipe) a line at every tenth of the job, so that a log
// stays short.
#include <chrono>
#include <string>

namespace kv::cli {

class ProgressLine {
 public:
  // what: the job in a word ("converting"), the start of every line.
  explicit ProgressLine(std::string what);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // percent: 0 to 100. Called from one thread at a time.
  void Update(double percent);
  // Ends the terminal's line.
  void End();

 private:
  // The time left as HH:MM:SS, "--:--:--" before there is enough to tell.
  std::string TimeLeft(double percent) const;

  std::string what_;
  bool terminal_;
  bool shown_ = false;
  int lastShown_ = -1;  // tenths of a percent on a terminal, tenths of the job otherwise
  std::chrono::steady_clock::time_point start_;
};

}  // namespace kv::cli
