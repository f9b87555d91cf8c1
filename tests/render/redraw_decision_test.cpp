/*
 * Checks ShouldRedraw against a table of RedrawState values, each differing from the default state
 * by at most a field or two, and expects a draw only where something would change the picture.
 */
#include <gtest/gtest.h>

#include "render/models/redraw_decision.h"

namespace kv {
namespace {

TEST(RedrawDecision, AStillPictureIsDrawnOnlyWhenItWouldLookDifferent) {
  struct Case {
    const char* what;
    RedrawState state;
    bool draw;
  };
  // Builds each case from a default RedrawState and lets the lambda set only the fields that case
  // is about.
  auto with = [](auto change) {
    RedrawState s;
    change(s);
    return s;
  };
  // Inertia counts by size, not sign: -0.5 of pitch draws, while 0.09 of yaw and -0.09 of pitch do
  // not.
  const Case cases[] = {
      {"nothing pending", RedrawState{}, false},
      {"a drag, fling, wheel step or reset waits", with([](RedrawState& s) { s.navigationPending = true; }), true},
      {"inertia turning the view", with([](RedrawState& s) { s.yawVelocity = 2.5f; }), true},
      {"inertia turning it down", with([](RedrawState& s) { s.pitchVelocity = -0.5f; }), true},
      {"inertia below the stop speed", with([](RedrawState& s) { s.yawVelocity = 0.09f, s.pitchVelocity = -0.09f; }),
       false},
      {"the animated return home", with([](RedrawState& s) { s.resetAnimating = true; }), true},
      {"a mode or direction change", with([](RedrawState& s) { s.viewChanged = true; }), true},
      {"a photo just loaded", with([](RedrawState& s) { s.pictureChanged = true; }), true},
      {"resized or uncovered", with([](RedrawState& s) { s.windowChanged = true; }), true},
      {"a screenshot waits", with([](RedrawState& s) { s.snapshotRequested = true; }), true},
      {"a recording is fed at the draw rate", with([](RedrawState& s) { s.recording = true; }), true},
  };
  // The case's text is printed so a failure names its row.
  for (const Case& c : cases) EXPECT_EQ(ShouldRedraw(c.state), c.draw) << c.what;
}

}  // namespace
}  // namespace kv
