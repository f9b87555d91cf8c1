// What the Converter and the Merger show while a job runs, and the preview's range and
// time arithmetic in ten-thousandths of the duration.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "convert/core/convert_args.h"
#include "convert/dialogs/progress_display.h"
#include "convert/dialogs/transcode_preview_dlg.h"
#include "platform/core/window_messages.h"
#include "ui/time_format.h"

namespace kv {
namespace {

TEST(ProgressDisplay, ProgressAndTimeLeftTexts) {
  struct Case {
    float progress;
    const char* text;
  };
  for (const Case& c : {Case{37.5f, "Progress:37.50% "}, Case{100.0f, "Progress:100% "}, Case{0.0f, "Progress:0.00% "},
                        Case{99.994f, "Progress:99.99% "}, Case{100.5f, "Progress:100% "}})
    EXPECT_EQ(convert::ProgressText("Progress", c.progress), c.text) << c.progress;
  struct Left {
    std::int64_t seconds;
    const char* text;
  };
  for (const Left& c : {Left{0, "Time Left:00:00:00"}, Left{59, "Time Left:00:00:59"}, Left{3725, "Time Left:01:02:05"},
                        Left{450000, "Time Left:125:00:00"}, Left{-3, "Time Left:00:00:00"}})
    EXPECT_EQ(convert::TimeLeftText("Time Left", c.seconds), c.text) << c.seconds;
  EXPECT_EQ(convert::ProgressText("进度", 37.5f), "进度:37.50% ");
  EXPECT_EQ(convert::TitleWithProgress("Converter", 37.5f), "37% Converter");
  EXPECT_EQ(convert::TitleWithProgress("Converter", 0.0f), "Converter");
  EXPECT_EQ(convert::TitleWithProgress("Converter", 100.0f), "Converter");
}

TEST(ProgressDisplay, TimeLeftIsWorkedOutWhenThePercentMovesAndCountsDownBetween) {
  convert::TimeLeftEstimate estimate;
  estimate.Start(1000000);
  struct Tick {
    std::uint64_t atMs;  // since the start
    float progress;
    std::int64_t left;
  };
  // 10 % after 20 s: 200 s in all, 180 left; the same percent a second later counts
  // down; 20 % after 40 s: 160 left; no report yet at the start counts nothing.
  for (const Tick& t : {Tick{0, 0.0f, 0}, Tick{20000, 10.0f, 180}, Tick{21000, 10.4f, 179}, Tick{22000, 10.9f, 178},
                        Tick{40000, 20.0f, 160}, Tick{41500, 25.0f, 123}, Tick{42000, 100.0f, 0}})
    EXPECT_EQ(estimate.Refresh(t.progress, 1000000 + t.atMs), t.left) << t.atMs;
  // A failed job's 0 clears it; a stalled engine (no report) counts down to 0 and stays.
  estimate.Start(0);
  EXPECT_EQ(estimate.Refresh(50.0f, 10000), 10);
  EXPECT_EQ(estimate.Refresh(0.0f, 11000), 0);
  estimate.Start(0);
  EXPECT_EQ(estimate.Refresh(50.0f, 2000), 2);
  estimate.Refresh(-1.0f, 3000);
  EXPECT_EQ(estimate.Refresh(-1.0f, 4000), 0);
  EXPECT_EQ(estimate.Refresh(-1.0f, 5000), 0);
}

TEST(PreviewRange, PositionsInTenThousandthsGiveMillisecondsAndLabels) {
  struct Case {
    int start, end;
    std::int64_t duration, startMs, lengthMs;
  };
  for (const Case& c : {Case{0, 0, 60000, 0, 1000},            // below a second: widened at the end
                        Case{5000, 5000, 60000, 29000, 1000},  // ... and moved a second earlier
                        Case{0, kPositionScale, 60000, 0, 60000},
                        Case{1, 3, 7200000, 720, 1440},        // a 2-hour video in 0.72 s steps
                        Case{2500, 7500, 7200000, 1800000, 3600000},
                        Case{3333, 6667, 10001, 3333, 3334}}) {
    const convert::TimeRange r = convert::RangeFromPositions(c.start, c.end, kPositionScale, c.duration);
    EXPECT_EQ(r.startMs, c.startMs) << c.start << ".." << c.end << " of " << c.duration;
    EXPECT_EQ(r.lengthMs, c.lengthMs) << c.start << ".." << c.end << " of " << c.duration;
  }
  EXPECT_EQ(convert::FormatRangeTime(convert::RangeFromPositions(1, 3, kPositionScale, 7200000).startMs),
            "00:00:00.720");
  // The duration label and the thumb-time label.
  const long long ninetyMinutes = 90LL * 60 * 1000, longOne = 125LL * 3600 * 1000;
  EXPECT_EQ(FormatHms(ninetyMinutes), "01:30:00");
  EXPECT_EQ(CTranscodePreviewDlg::TimeAtPosition(ninetyMinutes, kPositionScale / 2), "00:45:00");
  EXPECT_EQ(FormatHms(longOne), "125:00:00");
  EXPECT_EQ(CTranscodePreviewDlg::TimeAtPosition(longOne, kPositionScale), "125:00:00");
  EXPECT_EQ(CTranscodePreviewDlg::TimeAtPosition(longOne, 1), "00:00:45");
}

}  // namespace
}  // namespace kv
