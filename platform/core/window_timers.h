#pragma once
#include <functional>
#include <memory>

namespace kv {

// Timers known by numeric ids, as a window keeps them. Setting an id that runs
// restarts it with the new period. Ticks are delivered to the callback on the thread
// that owns the object, from its Qt event loop.
class WindowTimers {
 public:
  explicit WindowTimers(std::function<void(unsigned id)> onTick);
  ~WindowTimers();
  WindowTimers(const WindowTimers&) = delete;
  WindowTimers& operator=(const WindowTimers&) = delete;

  void Set(unsigned id, unsigned periodMs);
  void Kill(unsigned id);
  bool IsRunning(unsigned id) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kv
