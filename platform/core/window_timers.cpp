/*
 * Keeps timers under caller-chosen ids on top of Qt timer events. Set first kills any timer with
 * that id, then starts a precise Qt timer and maps our id to Qt's id. Impl receives each timer
 * event, finds the matching id by a linear search of that map, and passes it to the callback.
 */
#include "platform/core/window_timers.h"

#include <QObject>
#include <QTimerEvent>

#include <map>

namespace kv {

struct WindowTimers::Impl : QObject {
  explicit Impl(std::function<void(unsigned)> cb) : onTick(std::move(cb)) {}
  void timerEvent(QTimerEvent* e) override {
    for (const auto& [id, qtId] : running) {
      if (qtId == e->timerId()) {
        onTick(id);  // may kill or set timers, so the loop ends here
        return;
      }
    }
  }
  std::function<void(unsigned)> onTick;
  std::map<unsigned, int> running;  // our id -> Qt's timer id
};

WindowTimers::WindowTimers(std::function<void(unsigned)> onTick)
    : impl_(std::make_unique<Impl>(std::move(onTick))) {}

WindowTimers::~WindowTimers() = default;

void WindowTimers::Set(unsigned id, unsigned periodMs) {
  Kill(id);
  int qtId = impl_->startTimer(static_cast<int>(periodMs), Qt::PreciseTimer);
  // startTimer returns 0 when it cannot start a timer; that id is then not recorded, so IsRunning
  // reports false for it.
  if (qtId != 0) impl_->running[id] = qtId;
}

void WindowTimers::Kill(unsigned id) {
  auto it = impl_->running.find(id);
  if (it == impl_->running.end()) return;
  impl_->killTimer(it->second);
  impl_->running.erase(it);
}

bool WindowTimers::IsRunning(unsigned id) const { return impl_->running.count(id) != 0; }

}  // namespace kv
