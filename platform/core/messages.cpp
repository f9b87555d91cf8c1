#include "platform/core/messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <future>
#include <mutex>
#include <unordered_map>

namespace kv {
namespace {

const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// One queued message. A sent message carries a promise that is always fulfilled:
// by the handler, or with 0 when the event is dropped unhandled (window destroyed).
class MessageEvent : public QEvent {
 public:
  MessageEvent(unsigned m, WPARAM w, LPARAM l, std::shared_ptr<std::promise<LRESULT>> r)
      : QEvent(kMessageEventType), msg(m), wParam(w), lParam(l), reply(std::move(r)) {
    // Qt's event queue hands the event over under its own lock; this release (and the
    // acquire where it is handled) states the same order in terms every race checker
    // sees, also when Qt's libraries are not instrumented.
    published.store(true, std::memory_order_release);
  }
  // Called on the receiving thread before the fields are read.
  void Receive() { (void)published.load(std::memory_order_acquire); }
  ~MessageEvent() override {
    if (reply) reply->set_value(0);
  }
  void Answer(LRESULT result) {
    if (reply) {
      reply->set_value(result);
      reply.reset();
    }
  }
  unsigned msg;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<std::promise<LRESULT>> reply;
  std::atomic<bool> published{false};
};

std::mutex g_registryMutex;
std::unordered_map<WindowHandle, MessageWindow*> g_windows;
std::atomic<WindowHandle> g_nextHandle{1};

}  // namespace

struct MessageWindow::Receiver : QObject {
  explicit Receiver(MessageWindow* o) : owner(o) {}
  bool event(QEvent* e) override {
    if (e->type() != kMessageEventType) return QObject::event(e);
    auto* m = static_cast<MessageEvent*>(e);
    m->Receive();
    m->Answer(owner->OnMessage(m->msg, m->wParam, m->lParam));
    return true;
  }
  MessageWindow* owner;
};

MessageWindow::MessageWindow() : handle_(g_nextHandle++), receiver_(new Receiver(this)) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  g_windows[handle_] = this;
}

MessageWindow::~MessageWindow() { CloseMessages(); }

void MessageWindow::CloseMessages() {
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_windows.erase(handle_);
  }
  // Deleting the receiver discards its queued events; their destructors release
  // any thread still waiting in SendMessage.
  delete receiver_;
  receiver_ = nullptr;
}

bool PostMessage(WindowHandle window, unsigned msg, WPARAM wParam, LPARAM lParam) {
  // The lock is held while posting so that the window cannot finish closing in
  // between: either the event is queued before the receiver is deleted (and then
  // discarded with it) or the window is already out of the registry.
  std::lock_guard<std::mutex> lock(g_registryMutex);
  auto it = g_windows.find(window);
  if (it == g_windows.end() || !it->second->receiver_) return false;
  QCoreApplication::postEvent(it->second->receiver_,
                              new MessageEvent(msg, wParam, lParam, nullptr));
  return true;
}

LRESULT SendMessage(WindowHandle window, unsigned msg, WPARAM wParam, LPARAM lParam) {
  std::future<LRESULT> answer;
  MessageWindow* sameThreadTarget = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = g_windows.find(window);
    if (it == g_windows.end() || !it->second->receiver_) return 0;
    MessageWindow* target = it->second;
    if (target->receiver_->thread() == QThread::currentThread()) {
      // Only this thread may destroy the window, so it stays valid after the lock.
      sameThreadTarget = target;
    } else {
      auto reply = std::make_shared<std::promise<LRESULT>>();
      answer = reply->get_future();
      QCoreApplication::postEvent(target->receiver_,
                                  new MessageEvent(msg, wParam, lParam, std::move(reply)));
    }
  }
  if (sameThreadTarget) return sameThreadTarget->OnMessage(msg, wParam, lParam);
  return answer.get();
}

bool IsWindow(WindowHandle window) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  return g_windows.count(window) != 0;
}

}  // namespace kv
