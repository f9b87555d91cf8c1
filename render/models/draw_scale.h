#pragma once
// How much of the window's resolution a playing video's view is drawn at. When the
// engine starts losing pictures (this machine cannot draw or decode them in time),
// the view is drawn into a smaller picture and scaled up to the window, one step at a
// time and never below two thirds of the window's sides; each step takes a good part
// of the drawing's work away. After a calm stretch without losses it goes back up a
// step, and each time a step up brings the losses back the calm stretch asked for
// doubles, so that the picture does not pump between two sizes. The renderer draws a
// paused view, a photo, a screenshot and a recording whole whatever the step.
//
// Fed by the window's thread; the renderer reads Scale() under its draw lock.
#include <atomic>

namespace kv {

class DrawScale {
 public:
  static constexpr int kSteps = 3;  // whole, three quarters, two thirds of each side
  // The fraction of each side drawn at a step (0 is whole).
  static float ScaleOfStep(int step);

  // Off: always whole (the user's choice).
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_.load(); }
  // A newly opened file: whole again, and the engine's counts start from zero.
  void Reset(long long nowMs);
  // The engine's count of pictures lost since the file was opened, read about twice a
  // second while the video plays, at nowMs of a monotonic clock.
  void OnLostPictures(long long nowMs, int lost);

  int Step() const { return enabled_.load() ? step_.load() : 0; }
  float Scale() const { return ScaleOfStep(Step()); }

 private:
  std::atomic<bool> enabled_{false};
  std::atomic<int> step_{0};
  // The window thread's bookkeeping.
  bool haveCounts_ = false;
  int lastLost_ = 0;
  bool lossBefore_ = false;  // the previous reading saw a lost picture
  long long startMs_ = 0;
  long long lastLossMs_ = 0;
  long long lastChangeMs_ = 0;
  bool lastChangeUp_ = false;
  long long calmMs_ = 0;
};

}  // namespace kv
