#include "render/models/draw_scale.h"

#include <algorithm>

namespace kv {
namespace {

// The engine loses a picture or two as a file starts and after a seek; losses count
// only from this long after the file opened.
constexpr long long kStartGraceMs = 1500;
// A step down shows its effect within a second; until then losses do not count again.
constexpr long long kSettleMs = 1000;
// A step up after this long without losses, doubled after each relapse.
constexpr long long kFirstCalmMs = 5000;
constexpr long long kLongestCalmMs = 60000;
// Losses this soon after a step up mean the step up was too early.
constexpr long long kRelapseMs = 5000;

}  // namespace

float DrawScale::ScaleOfStep(int step) {
  // Scaling the picture up costs about a fifth of a whole drawing (a pass over the
  // window): a step must take more than that away.
  static const float kScales[kSteps] = {1.0f, 3.0f / 4.0f, 2.0f / 3.0f};
  return kScales[std::clamp(step, 0, kSteps - 1)];
}

void DrawScale::SetEnabled(bool enabled) { enabled_ = enabled; }

void DrawScale::Reset(long long nowMs) {
  step_ = 0;
  haveCounts_ = false;
  lastLost_ = 0;
  lossBefore_ = false;
  startMs_ = lastLossMs_ = lastChangeMs_ = nowMs;
  lastChangeUp_ = false;
  calmMs_ = kFirstCalmMs;
}

void DrawScale::OnLostPictures(long long nowMs, int lost) {
  if (calmMs_ == 0) Reset(nowMs);
  const int newlyLost = haveCounts_ && lost >= lastLost_ ? lost - lastLost_ : 0;
  haveCounts_ = true;
  lastLost_ = lost;
  if (nowMs - startMs_ < kStartGraceMs) return;
  // A single lost picture may be chance; two in a reading, or one in each of two
  // readings running, are a machine that does not keep up.
  const bool losing = newlyLost >= 2 || (newlyLost == 1 && lossBefore_);
  lossBefore_ = newlyLost > 0;
  // Losses right after a step up take it back at once; after a step down they wait
  // for it to show its effect.
  const bool settled = lastChangeUp_ || nowMs - lastChangeMs_ >= kSettleMs;
  const int step = step_.load();
  if (newlyLost > 0) {
    lastLossMs_ = nowMs;
    if (lastChangeUp_ && nowMs - lastChangeMs_ < kRelapseMs) {
      calmMs_ = std::min(calmMs_ * 2, kLongestCalmMs);
      lastChangeUp_ = false;
    }
  }
  if (losing) {
    if (step + 1 < kSteps && settled) {
      step_ = step + 1;
      lastChangeMs_ = nowMs;
      lastChangeUp_ = false;
      lossBefore_ = false;
    }
    return;
  }
  if (step > 0 && nowMs - lastLossMs_ >= calmMs_ && nowMs - lastChangeMs_ >= calmMs_) {
    step_ = step - 1;
    lastChangeMs_ = nowMs;
    lastChangeUp_ = true;
  }
}

}  // namespace kv
