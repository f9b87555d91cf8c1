/*
 * Shows a job's progress on standard error, choosing at construction between a redrawn terminal
 * line and appended log lines by whether standard error is a terminal. Update throttles output
 * through lastShown_, whose unit depends on that choice. TimeLeft extrapolates from the time since
 * construction, so the object belongs at the start of the job. End closes a drawn terminal line.
 */
#include "tools/cli_core/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace kv::cli {
namespace {
constexpr int kBarWidth = 30;
}

ProgressLine::ProgressLine(std::string what)
    : what_(std::move(what)), terminal_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}

std::string ProgressLine::TimeLeft(double percent) const {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Below half a percent the estimate would divide by almost nothing, so none is given.
  if (percent < 0.5) return "--:--:--";
  // The elapsed time is scaled by the part still to do. For example, 25% done after 60 s gives 60
  // × 75 / 25 = 180 s, shown as 00:03:00; the 0.5 rounds to the nearest second.
  const long s = static_cast<long>(elapsed * (100 - percent) / percent + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

void ProgressLine::Update(double percent) {
  percent = std::clamp(percent, 0.0, 100.0);
  if (terminal_) {
    // Redrawn when the figure shown changes, not at every picture.
    const int tenths = static_cast<int>(percent * 10);
    // At 42.37 percent tenths is 423, so later calls up to 42.39 draw nothing.
    if (tenths == lastShown_) return;
    lastShown_ = tenths;
    std::string bar(kBarWidth, '.');
    // Each '#' stands for 100/30 percent, so 50% fills 15 of the 30 cells.
    std::fill_n(bar.begin(), std::min(kBarWidth, static_cast<int>(percent / 100 * kBarWidth)), '#');
    std::fprintf(stderr, "\r%s [%s] %5.1f%%  time left %s ", what_.c_str(), bar.c_str(), percent,
                 TimeLeft(percent).c_str());
    shown_ = true;
  } else {
    const int tenth = static_cast<int>(percent / 10);
    // In a log, 37% gives tenth 3 and prints "30%". The next line comes only at 40%, and 100 gives
    // a final "100%" line.
    if (tenth <= lastShown_) return;
    lastShown_ = tenth;
    std::fprintf(stderr, "%s: %d%%, time left %s\n", what_.c_str(), tenth * 10, TimeLeft(percent).c_str());
  }
  std::fflush(stderr);
}

void ProgressLine::End() {
  // Only a drawn terminal line needs the newline; log lines already end in one.
  if (terminal_ && shown_) std::fprintf(stderr, "\n");
  shown_ = false;
}

}  // namespace kv::cli
