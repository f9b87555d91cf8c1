/*
 * Collects navigation requests from any thread into one NavigationRequests under a mutex, and
 * later turns a taken set into changes of a model's ViewState. Post merges each request into the
 * waiting set, Take hands the set over and empties it, and ApplyTo, static and without the lock,
 * then works on that copy.
 */
#include "render/gl/view_navigator.h"

#include <cmath>

#include "render/models/shape_models.h"

namespace kv {
namespace {

void KeepViewSize(const ViewRequest& request, NavigationRequests* r) {
  // A size of zero or less keeps the size recorded by an earlier drag or fling.
  if (request.viewWidth <= 0 || request.viewHeight <= 0) return;
  r->viewWidth = request.viewWidth;
  r->viewHeight = request.viewHeight;
}

}  // namespace

void ViewNavigator::Post(const ViewRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  NavigationRequests& r = requests_;
  switch (request.kind) {
    case ViewRequest::kDrag:
      r.dragX = request.x;
      r.dragY = request.y;
      r.dragPending = true;
      KeepViewSize(request, &r);
      break;
    case ViewRequest::kFling:
      r.flingX = request.x;
      r.flingY = request.y;
      r.flingPending = true;
      KeepViewSize(request, &r);
      break;
    case ViewRequest::kZoom:
      r.zoomStep = request.value;
      r.zoomPending = true;
      break;
    case ViewRequest::kReset:
      // The way home replaces whatever turn or zoom was still waiting.
      r.dragPending = r.flingPending = r.zoomPending = r.rollPending = false;
      r.dragX = r.dragY = r.flingX = r.flingY = r.rollStep = 0;
      r.resetPending = true;
      break;
    case ViewRequest::kMode:
      r.mode = request.value;
      break;
    case ViewRequest::kFlip:
      r.flip = request.value ? 1 : 0;
      break;
    case ViewRequest::kRoll:
      // Roll steps are dropped while a reset waits, since applying the reset sets the roll to 0
      // anyway.
      if (!r.resetPending) {
        r.rollStep += request.x;
        r.rollPending = true;
      }
      break;
  }
}

void ViewNavigator::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A mode or flip change still waiting is the view's, not navigation: it stays.
  const int mode = requests_.mode, flip = requests_.flip;
  requests_ = NavigationRequests{};
  requests_.mode = mode;
  requests_.flip = flip;
}

NavigationRequests ViewNavigator::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

NavigationRequests ViewNavigator::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  NavigationRequests taken = requests_;
  // Unlike Clear, this also empties a waiting mode or flip change.
  requests_ = NavigationRequests{};
  return taken;
}

void ViewNavigator::ApplyTo(const NavigationRequests& r, CShapeModel* model, int mode, int viewWidth,
                            int viewHeight) {
  if (!model) return;
  ViewState& view = model->View();
  // The reset is handled first, so a drag or fling in the same set clears view.resetPending again
  // and wins over the way home.
  if (r.resetPending) {
    view.yawVelocity = view.pitchVelocity = 0;
    view.resetPending = true;
    view.roll = 0;
  }
  if (r.rollPending) view.roll = static_cast<float>(SignedDegrees(view.roll + r.rollStep));
  // A wheel step zooms by 10 degrees from the field of view shown, within the model's limits.
  if (r.zoomPending) model->SetFov(r.zoomStep < 0 ? view.fov - 10 : view.fov + 10);
  // A size recorded with the requests overrides the drawn size passed in.
  if (r.viewWidth > 0 && r.viewHeight > 0) viewWidth = r.viewWidth, viewHeight = r.viewHeight;
  const float diagonal =
      static_cast<float>(std::sqrt(double(viewWidth) * viewWidth + double(viewHeight) * viewHeight));
  const float halfDiagonal = diagonal * 0.5f;
  if (r.dragPending && halfDiagonal > 0) {
    view.resetPending = false;
    // Example: on an 800x600 view the half diagonal is 500, so a 50 pixel drag adds 50 * 60 / 500
    // = 6 to the yaw.
    view.yaw += r.dragX * 60 / halfDiagonal;
    view.pitch += r.dragY * 60 / halfDiagonal;
  }
  if (r.flingPending && diagonal > 0) {
    view.resetPending = false;
    // A fling of 2000 pixels per second on a view with a 1000 pixel diagonal gives a velocity of
    // 2.
    view.yawVelocity = r.flingX / diagonal;
    if (mode != kViewIndome) view.pitchVelocity = r.flingY / diagonal;
  }
}

}  // namespace kv
