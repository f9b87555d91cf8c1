/*
 * Turns input on a native child window into messages for the main window. It forwards four
 * renderer notifications through OnMessage, and a left-button drag sends a view drag message per
 * move and a fling with the gesture's speed on release. Double clicks, the wheel, exposure,
 * resizes and dropped files are posted to the main window.
 */
#include "ui/video_control.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>

#include <cstdlib>

#include "platform/core/window_messages.h"
#include "platform/core/clock.h"

namespace kv {

CVideoControl::CVideoControl(QWidget* parent, WindowHandle mainWindow)
    : QWidget(parent), mainWindow_(mainWindow) {
  // Together these attributes make a native window that Qt neither paints nor clears, so the
  // renderer's picture is not overwritten.
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Strong focus lets the control take key input after a click or Tab.
  setFocusPolicy(Qt::StrongFocus);
  // Tracking delivers moves without a button, which the panel show needs.
  setMouseTracking(true);
  setAcceptDrops(true);
}

CVideoControl::~CVideoControl() { CloseMessages(); }

unsigned long CVideoControl::NativeWindow() { return static_cast<unsigned long>(winId()); }

LRESULT CVideoControl::OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
  // The renderer's notifications go on to the main window.
  if (msg == WM_RENDER_VIEW_UPDATED || msg == WM_RECORD_STOPPED || msg == WM_SNAPSHOT_SAVED || msg == WM_DRAW_FAILED)
    return SendMessage(mainWindow_, msg, wParam, lParam);
  return 0;
}

void CVideoControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  lastX_ = pressX_ = event->position().toPoint().x();
  lastY_ = pressY_ = event->position().toPoint().y();
  pressTime_ = TickCountMs();
  // A press on the picture hides the panel before any drag starts.
  SendMessage(mainWindow_, WM_HIDE_PANEL);
}

void CVideoControl::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x(), y = event->position().toPoint().y();
  // Every move in the top 30 pixels asks for the panel, even during a drag.
  if (y < 30) PostMessage(mainWindow_, WM_SHOW_PANEL);
  if (y >= 31 && height() != 40 && !hasFocus()) setFocus();
  if (!dragging_) return;
  // Each step is scaled by 5, and x is taken as last minus now. For example, a 3-pixel move right
  // gives -15 and 2 pixels down gives 10.
  payload_[0] = static_cast<float>((lastX_ - x) * 5);
  payload_[1] = static_cast<float>((y - lastY_) * 5);
  // Shift turns the drag into a roll about the line of sight.
  const WPARAM kind = (event->modifiers() & Qt::ShiftModifier) ? kViewDragRolls : 0;
  // payload_ is a member and the call is synchronous, so the pointer stays valid while the main
  // window reads it.
  SendMessage(mainWindow_, WM_VIEW_DRAG, kind, reinterpret_cast<LPARAM>(payload_));
  lastX_ = x;
  lastY_ = y;
}

void CVideoControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  const std::uint64_t now = TickCountMs();
  // The difference is taken in whichever order is positive, so the clock running backwards cannot
  // wrap the unsigned value.
  const std::uint64_t elapsed = now > pressTime_ ? now - pressTime_ : pressTime_ - now;
  // A release within the press's own millisecond carries no speed to speak of.
  if (elapsed == 0) return;
  const int x = event->position().toPoint().x(), y = event->position().toPoint().y();
  // The speed is in pixels per second over the whole gesture since the press. For example, 100
  // pixels left in 250 ms gives 400.
  payload_[0] = static_cast<float>(pressX_ - x) * 1000.0f / static_cast<float>(elapsed);
  payload_[1] = 1000.0f * static_cast<float>(y - pressY_) / static_cast<float>(elapsed);
  const WPARAM kind = (event->modifiers() & Qt::ShiftModifier) ? kViewDragRolls : 0;
  SendMessage(mainWindow_, WM_VIEW_FLING, kind, reinterpret_cast<LPARAM>(payload_));
}

// Leaving the window ends the drag without a fling.
void CVideoControl::leaveEvent(QEvent*) { dragging_ = false; }

// A double click on the picture toggles full screen, as in other players.
void CVideoControl::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The drag ends so that the second click's release sends no fling.
  dragging_ = false;
  PostMessage(mainWindow_, WM_FULL_SCREEN);
}

void CVideoControl::wheelEvent(QWheelEvent* event) {
  // The sign is reversed: one notch forward (120) posts -120.
  PostMessage(mainWindow_, WM_VIEW_ZOOM, 0, -event->angleDelta().y());
}

// Qt never paints this window, but says when it was uncovered or resized: the main
// window then has a still picture drawn again.
void CVideoControl::paintEvent(QPaintEvent*) { PostMessage(mainWindow_, WM_VIEW_EXPOSED); }

void CVideoControl::resizeEvent(QResizeEvent*) { PostMessage(mainWindow_, WM_VIEW_EXPOSED); }

void CVideoControl::dragEnterEvent(QDragEnterEvent* event) {
  // Any URL drag is accepted here; non-local ones are left out at the drop.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CVideoControl::dropEvent(QDropEvent* event) {
  auto* handle = new DropHandle;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) handle->paths.push_back(url.toLocalFile().toStdString());
  // Ownership of the handle passes to the main window only when the post succeeds; otherwise, or
  // when no local file was dropped, it is freed here.
  if (handle->paths.empty() || !PostMessage(mainWindow_, WM_OPEN_DROPPED, 0, reinterpret_cast<LPARAM>(handle)))
    delete handle;
  event->acceptProposedAction();
}

}  // namespace kv
