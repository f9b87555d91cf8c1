#pragma once
// Numbered window messages: the way windows and worker threads talk to each other.
// A window is known by a WindowHandle; handles are never reused, so a message for a
// window that has gone is simply dropped.
#include <cstdint>
#include <memory>

namespace kv {

using WindowHandle = std::uint64_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
constexpr WindowHandle kNoWindow = 0;

// Base of every object that receives numbered messages. Messages are handled on the
// thread that constructed the object (the window thread for windows), which needs a
// running Qt event loop for posted messages.
class MessageWindow {
 public:
  MessageWindow();
  virtual ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  WindowHandle Handle() const { return handle_; }

  // Handles one message. Runs on the window's own thread.
  virtual LRESULT OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  // Stops delivery: pending and later messages are dropped. The destructor calls it;
  // a derived class calls it at the start of its own destructor so that no message
  // reaches a half-destroyed object.
  void CloseMessages();

 private:
  struct Receiver;
  friend bool PostMessage(WindowHandle, unsigned, WPARAM, LPARAM);
  friend LRESULT SendMessage(WindowHandle, unsigned, WPARAM, LPARAM);
  WindowHandle handle_;
  Receiver* receiver_;
};

// Queues a message for the window; safe from any thread. Returns false (and does
// nothing) when the window no longer exists.
bool PostMessage(WindowHandle window, unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Delivers a message and waits until the window has handled it. On the window's own
// thread the handler runs at once; from another thread the caller blocks until the
// window thread has run it. Returns the handler's result, or 0 when the window is gone
// (also when it goes away before handling the message).
LRESULT SendMessage(WindowHandle window, unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);

// True while the window exists.
bool IsWindow(WindowHandle window);

}  // namespace kv
