#include "playback/engine/view_commands.h"

#include "platform/core/window_messages.h"
#include "playback/engine/media_engine.h"
#include "render/gl/opengl_render.h"

namespace kv {
namespace {

// Drag units are five a pixel.
constexpr float kRollPerDragUnit = 0.3f / 5;

}  // namespace

bool ViewCommands::OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_VIEW_DRAG:
    case WM_VIEW_FLING: {
      const auto* pair = reinterpret_cast<const float*>(lParam);
      if (!pair) return true;
      // A drag to the right (a negative step) rolls the picture clockwise: 0.3 degrees a pixel.
      if (msg == WM_VIEW_DRAG && wParam == kViewDragRolls) Roll(-pair[0] * kRollPerDragUnit);
      else if (msg == WM_VIEW_DRAG) Turn(pair[0], pair[1]);
      else if (wParam != kViewDragRolls) Fling(pair[0], pair[1]);
      return true;
    }
    case WM_VIEW_ZOOM:
      Zoom(static_cast<int>(lParam));
      return true;
    case WM_VIEW_EXPOSED:
      // A still picture is drawn again at once; a playing video does so by itself.
      if (COpenglRender* renderer = engine_.Renderer()) {
        renderer->MarkWindowChanged();
        engine_.RedrawStillPicture();
      }
      return true;
    default:
      return false;
  }
}

void ViewCommands::Turn(float dx, float dy) { Navigate(ViewRequest::Drag(dx, dy)); }

void ViewCommands::Roll(float degrees) {
  engine_.RequestView(ViewRequest::Roll(degrees));
  AfterRequest();
}

void ViewCommands::Fling(float vx, float vy) { Navigate(ViewRequest::Fling(vx, vy)); }

void ViewCommands::Navigate(ViewRequest request) {
  if (viewSize_) viewSize_(&request.viewWidth, &request.viewHeight);
  engine_.RequestView(request);
  AfterRequest();
}

void ViewCommands::Zoom(int step) {
  engine_.RequestView(ViewRequest::Zoom(step));
  AfterRequest();
}

bool ViewCommands::SelectMode(int mode) {
  // A mode the open source cannot show is not offered, and ignored when asked for.
  if (!engine_.SelectViewMode(mode)) return false;
  AfterRequest();
  return true;
}

void ViewCommands::SetUpsideDown(bool upsideDown) {
  if (COpenglRender* renderer = engine_.Renderer()) renderer->SetFlipped(upsideDown ? 1 : 0);
  AfterRequest();
}

void ViewCommands::GoHome() {
  engine_.RequestView(ViewRequest::Reset());
  AfterRequest();
}

void ViewCommands::OnStillTimer() { engine_.RedrawStillPicture(); }

void ViewCommands::AfterRequest() {
  // While paused no picture arrives to carry the change: the last one is drawn again.
  if (engine_.State() == kStatePaused) engine_.RedrawStillPicture();
}

}  // namespace kv
