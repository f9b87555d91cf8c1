/*
 * Routes message boxes to an installed handler, or prints them to standard error and returns a
 * fixed answer.
 */
#include "platform/core/message_box.h"

#include <atomic>
#include <cstdio>

#include "platform/strings/strings.h"

namespace kv {
namespace {
// Atomic so that one thread can install a handler while another shows a box.
std::atomic<MessageBoxHandler> g_handler{nullptr};
}

void SetMessageBoxHandler(MessageBoxHandler handler) { g_handler = handler; }

int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                   int buttons) {
  if (MessageBoxHandler handler = g_handler.load()) return handler(owner, text, caption, buttons);
  std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
  // Unattended: a question is answered "no", a notice is acknowledged.
  return buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
}

int ShowMessageBoxById(WindowHandle owner, int textId, int captionId, int buttons) {
  // With captionId 0 the console line is the bare text, without a "caption: " prefix.
  return ShowMessageBox(owner, LoadString(textId), captionId ? LoadString(captionId) : "",
                        buttons);
}

}  // namespace kv
