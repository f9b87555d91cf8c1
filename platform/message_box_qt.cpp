/*
 * Shows message boxes as QMessageBox dialogs parented to the active window, once
 * InstallQtMessageBoxes has registered QtHandler. A call from another thread runs the dialog on
 * the application thread and waits for the answer.
 */
#include "platform/message_box_qt.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "platform/message_box.h"

namespace kv {
namespace {

int ShowOnWindowThread(const std::string& text, const std::string& caption, int buttons) {
  QMessageBox box(QApplication::activeWindow());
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
  // Closing by any way other than OK, such as Escape or the close button, gives IDCANCEL.
  return box.exec() == QMessageBox::Ok ? IDOK : IDCANCEL;
}

int QtHandler(WindowHandle, const std::string& text, const std::string& caption, int buttons) {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application no box can be shown: an OK/Cancel box answers Cancel, anything else OK.
  if (!app) return buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
  // A blocking queued call to the caller's own thread would deadlock, so this thread shows the box
  // directly.
  if (QThread::currentThread() == app->thread()) return ShowOnWindowThread(text, caption, buttons);
  int answer = IDCANCEL;
  // Capturing by reference works because the blocking connection returns only after the lambda has
  // run.
  QMetaObject::invokeMethod(
      app, [&] { answer = ShowOnWindowThread(text, caption, buttons); },
      Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace

void InstallQtMessageBoxes() { SetMessageBoxHandler(&QtHandler); }

}  // namespace kv
