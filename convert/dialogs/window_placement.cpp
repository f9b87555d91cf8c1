#include "convert/dialogs/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "platform/core/x11_display.h"

namespace kv {
namespace {

// The frame as Qt knows it, or else as the window manager announced it: Qt computes a
// frame once per configure event and keeps a frame that was not there yet.
QMargins FrameMargins(const QWidget* window) {
  const QRect frame = window->frameGeometry(), inner = window->geometry();
  const QMargins known(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                       frame.bottom() - inner.bottom());
  FrameExtents extents;
  if (!known.isNull() || !window->isVisible() || !window->testAttribute(Qt::WA_WState_Created) ||
      !ReadFrameExtents(window->winId(), &extents))
    return known;
  return QMargins(extents.left, extents.top, extents.right, extents.bottom);
}

void Place(QWidget* window, QPoint centre, const QMargins& margins) {
  QRect frame(QPoint(0, 0), window->size().grownBy(margins));
  frame.moveCenter(centre);
  const QScreen* screen = QGuiApplication::screenAt(centre);
  if (!screen) screen = window->screen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
  }
  window->move(frame.topLeft());  // a window's position is that of its frame
}

// Watches a window placed before it had a frame and places it again when the window
// manager's frame is first known: at the first move, resize, exposure or activation
// after it shows, or at a look a little later, since the manager may announce its frame
// after all of those (a window manager that keeps the inside where it was moves nothing).
class PlaceWhenFramed : public QObject {
 public:
  PlaceWhenFramed(QWidget* window, QWidget* over) : QObject(window), window_(window), over_(over) {
    window->installEventFilter(this);
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, [this] {
      if (++polls_ * kPollMs > kPatienceMs) poll_.stop();
      TryToPlace();
    });
  }
  void Watch(QWidget* over) { over_ = over; }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
        // The native window exists now: its exposure comes to it, not to the widget.
        if (object == window_ && window_->windowHandle() && !watchingHandle_) {
          window_->windowHandle()->installEventFilter(this);
          watchingHandle_ = true;
        }
        polls_ = 0;
        poll_.start();
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Expose:
      case QEvent::WindowActivate:
        break;
      default:
        return false;
    }
    TryToPlace();
    return false;
  }

 private:
  static constexpr int kPollMs = 50, kPatienceMs = 5000;

  void TryToPlace() {
    if (done_ || !window_->isVisible()) return;
    const QMargins margins = FrameMargins(window_);
    if (margins.isNull()) return;
    done_ = true;
    poll_.stop();
    window_->removeEventFilter(this);
    if (watchingHandle_ && window_->windowHandle()) window_->windowHandle()->removeEventFilter(this);
    setParent(nullptr);
    deleteLater();
    if (over_) Place(window_, over_->frameGeometry().center(), margins);
  }

  QWidget* window_;
  QPointer<QWidget> over_;
  QTimer poll_;
  int polls_ = 0;
  bool watchingHandle_ = false, done_ = false;
};

}  // namespace

void CentreOn(QWidget* window, QWidget* over) {
  if (!window || !over) return;
  const QMargins margins = FrameMargins(window);
  Place(window, over->frameGeometry().center(), margins);
  if (!margins.isNull()) return;
  for (QObject* child : window->children()) {
    if (auto* watcher = dynamic_cast<PlaceWhenFramed*>(child)) {
      watcher->Watch(over);
      return;
    }
  }
  new PlaceWhenFramed(window, over);
}

}  // namespace kv
