/*
 * Each Request call only records values in requests_. Apply then takes the renderer's draw mutex
 * and moves them into the current model. RequestZoom and RequestReset lock the same mutex because
 * they read the model's fov. Drag and fling amounts are scaled by the view's diagonal, so Apply
 * needs the current view size.
 */
#include "render/view_navigator.h"

#include <cmath>
#include <mutex>

#include "render/opengl_render.h"

namespace kv {

void ViewNavigator::RequestDrag(float dx, float dy) {
  if (NavigationOff()) return;
  requests_.dragX = dx;
  requests_.dragY = dy;
  requests_.dragPending = true;
}

void ViewNavigator::RequestFling(float vx, float vy) {
  if (NavigationOff()) return;
  requests_.flingX = vx;
  requests_.flingY = vy;
  requests_.flingPending = true;
}

void ViewNavigator::RequestZoom(COpenglRender* renderer, int step) {
  if (NavigationOff() || !renderer) return;
  std::lock_guard<std::mutex> lock(renderer->DrawMutex());
  const CShapeModel* model = renderer->CurrentModel();
  const float fov = model ? model->fov : renderer->DefaultFov();
  // Example: a model at fov 90 with a negative step gives 80. The clamping to [minFov, maxFov]
  // happens later, in the model's SetFov during Apply.
  requests_.pendingFov = step < 0 ? fov - 10 : fov + 10;
  requests_.fovPending = true;
}

void ViewNavigator::RequestReset(COpenglRender* renderer) {
  // These are cleared before the null check, so a reset without a renderer still drops waiting
  // drags and flings. A waiting zoom keeps fovPending, but its target becomes the current fov, so
  // it changes nothing.
  requests_.dragX = requests_.dragY = requests_.flingX = requests_.flingY = 0;
  requests_.dragPending = requests_.flingPending = false;
  if (!renderer) return;
  std::lock_guard<std::mutex> lock(renderer->DrawMutex());
  CShapeModel* model = renderer->CurrentModel();
  if (model) {
    model->yawVelocity = model->pitchVelocity = 0;
    model->resetPending = true;
  }
  requests_.pendingFov = model ? model->fov : renderer->DefaultFov();
}

bool ViewNavigator::Apply(COpenglRender* renderer, int viewWidth, int viewHeight) {
  if (!renderer) return false;
  bool changed = false;
  // The renderer's lock: the video thread reads these model fields at every frame.
  std::lock_guard<std::mutex> lock(renderer->DrawMutex());
  CShapeModel* model = renderer->CurrentModel();
  if (requests_.fovPending) {
    requests_.fovPending = false;
    if (model) model->SetFov(requests_.pendingFov);
    changed = true;
  }
  if (model && (requests_.dragPending || requests_.flingPending)) {
    // The diagonal is recomputed only when a drag or fling needs it, so a resize alone leaves the
    // model untouched.
    const float diagonal =
        static_cast<float>(std::sqrt(double(viewWidth) * viewWidth + double(viewHeight) * viewHeight));
    model->viewDiagonal = diagonal;
    model->halfDiagonal = diagonal * 0.5f;
  }
  if (requests_.dragPending) {
    requests_.dragPending = false;
    if (model && model->halfDiagonal > 0) {
      // Any drag or fling cancels an animated return home.
      model->resetPending = false;
      // A drag of halfDiagonal pixels turns the view by 60 degrees. For an 800x600 view (diagonal
      // 1000), a 50-pixel drag adds 50*60/500 = 6 degrees.
      model->yaw += requests_.dragX * 60 / model->halfDiagonal;
      model->pitch += requests_.dragY * 60 / model->halfDiagonal;
    }
    changed = true;
  }
  if (requests_.flingPending) {
    requests_.flingPending = false;
    if (model && model->viewDiagonal > 0) {
      model->resetPending = false;
      // Velocity is fling speed divided by the diagonal. In the indome mode pitchVelocity is left
      // as it was, so a fling only turns the view sideways.
      model->yawVelocity = requests_.flingX / model->viewDiagonal;
      if (renderer->CurrentMode() != kViewIndome) model->pitchVelocity = requests_.flingY / model->viewDiagonal;
    }
    changed = true;
  }
  // Inertia and an animated return keep the view moving by themselves.
  if (model && (model->yawVelocity != 0 || model->pitchVelocity != 0 || model->resetPending)) changed = true;
  return changed;
}

}  // namespace kv
