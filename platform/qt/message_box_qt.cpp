/*
 * Shows message boxes as QMessageBox dialogs attached to the window that asks. BoxParent maps the
 * WindowHandle to the visible top-level window of the MessageWindow widget carrying it, otherwise
 * to the active window. InstallQtMessageBoxes registers QtHandler. A call from a worker thread
 * runs the dialog on the application thread through a blocking queued call and waits for its
 * answer.
 */
#include "platform/qt/message_box_qt.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include "platform/core/message_box.h"

namespace kv {
namespace {

// The window of the widget that asks (known by its handle), so that the box stays with
// that window; the active window when the asker is not a shown widget.
QWidget* BoxParent(WindowHandle owner) {
  if (owner != kNoWindow) {
    for (QWidget* widget : QApplication::allWidgets()) {
      const auto* window = dynamic_cast<const MessageWindow*>(widget);
      // The first widget whose handle matches and whose top-level window is shown wins. A handle
      // found only on hidden windows falls through to the active window.
      if (window && window->Handle() == owner && widget->window()->isVisible()) return widget->window();
    }
  }
  return QApplication::activeWindow();
}

int ShowOnWindowThread(WindowHandle owner, const std::string& text, const std::string& caption, int buttons) {
  QMessageBox box(BoxParent(owner));
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(text));
  if (buttons == MB_OKCANCEL) {
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setIcon(QMessageBox::Question);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
    box.setIcon(QMessageBox::Information);
  }
  box.setDefaultButton(QMessageBox::Ok);
  // Any close other than OK, such as Escape or the title-bar button, answers IDCANCEL.
  return box.exec() == QMessageBox::Ok ? IDOK : IDCANCEL;
}

int QtHandler(WindowHandle owner, const std::string& text, const std::string& caption, int buttons) {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application no box can be shown: an OK/Cancel box answers Cancel, anything else OK.
  if (!app) return buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
  // A blocking queued call to the caller's own thread would deadlock, so the application thread
  // shows the box directly.
  if (QThread::currentThread() == app->thread()) return ShowOnWindowThread(owner, text, caption, buttons);
  int answer = IDCANCEL;
  QMetaObject::invokeMethod(
      app, [&] { answer = ShowOnWindowThread(owner, text, caption, buttons); },
      Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace

void InstallQtMessageBoxes() { SetMessageBoxHandler(&QtHandler); }

}  // namespace kv
