#pragma once
// What the Converter and the Merger show while a job runs: the progress and
// time-left texts and the remaining-time estimate refreshed once a second. Plain
// functions and a small state object, so that the dialogs only show their results.
#include <cstdint>
#include <string>

namespace kv::convert {

// "<label>:37.50% " below 100, "<label>:100% " from 100 on (one trailing space).
std::string ProgressText(const std::string& label, float progress);

// "<label>:hh:mm:ss" of a number of seconds (hours at least two digits).
std::string TimeLeftText(const std::string& label, std::int64_t seconds);

// "37% <title>" while a job runs (progress above 0 and below 100), else the title.
std::string TitleWithProgress(const std::string& title, float progress);

// The remaining-time estimate. Between two refreshes within the same whole percent
// it counts down by a second; when the percent moves it is worked out again from the
// time spent so far (elapsed x 100 / progress - elapsed). It is 0 at 0 and at 100.
class TimeLeftEstimate {
 public:
  // A job starts now (milliseconds of a monotonic clock).
  void Start(std::uint64_t nowMs);
  // One refresh with the latest progress (percent); returns the seconds left.
  std::int64_t Refresh(float progress, std::uint64_t nowMs);
  std::int64_t Seconds() const { return timeLeft_; }

 private:
  std::uint64_t startMs_ = 0;
  float lastProgress_ = 0.0f;
  std::int64_t timeLeft_ = 0;
};

}  // namespace kv::convert
