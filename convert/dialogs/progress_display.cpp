/*
 * Formats the progress and time-left texts and keeps the remaining-time estimate that the dialogs
 * refresh on a timer. TimeLeftEstimate::Start must run when a job begins, because every later
 * Refresh measures the elapsed time from that moment.
 */
#include "convert/dialogs/progress_display.h"

#include <cstdio>

namespace kv::convert {

std::string ProgressText(const std::string& label, float progress) {
  char text[64];
  // From 100 on the decimals are dropped, so 100.0 shows as 100% rather than 100.00%.
  if (progress >= 100.0f) {
    std::snprintf(text, sizeof text, ":%d%% ", static_cast<int>(progress));
  } else {
    std::snprintf(text, sizeof text, ":%.2f%% ", static_cast<double>(progress));
  }
  return label + text;
}

std::string TimeLeftText(const std::string& label, std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[64];
  // For 3725 seconds: 3725/3600 = 1, 3725/60%60 = 2 and 3725%60 = 5, giving 01:02:05.
  std::snprintf(text, sizeof text, ":%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return label + text;
}

std::string TitleWithProgress(const std::string& title, float progress) {
  if (!(progress > 0.0f && progress < 100.0f)) return title;
  return std::to_string(static_cast<int>(progress)) + "% " + title;
}

void TimeLeftEstimate::Start(std::uint64_t nowMs) {
  startMs_ = nowMs;
  lastProgress_ = 0.0f;
  timeLeft_ = 0;
}

std::int64_t TimeLeftEstimate::Refresh(float progress, std::uint64_t nowMs) {
  if (progress > 0.0f) {
    // Within the same whole percent the last estimate is counted down by one per refresh instead
    // of being worked out again.
    if (static_cast<int>(progress) == static_cast<int>(lastProgress_) && timeLeft_ != 0) {
      if (timeLeft_ > 0) --timeLeft_;
    } else {
      const std::uint64_t elapsed = nowMs > startMs_ ? (nowMs - startMs_) / 1000 : 0;
      // For example, 20 s elapsed at 25% gives a total of 80 s and so 60 s left.
      const auto total = static_cast<std::uint64_t>(static_cast<double>(elapsed) * 100.0 / progress);
      if (total > elapsed) timeLeft_ = static_cast<std::int64_t>(total - elapsed);
    }
  } else if (timeLeft_ >= 1) {
    --timeLeft_;
  }
  lastProgress_ = progress;
  if (progress == 100.0f || progress == 0.0f) timeLeft_ = 0;
  return timeLeft_;
}

}  // namespace kv::convert
