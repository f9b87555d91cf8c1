#pragma once
// A small blocking queue between the stages of a job: producers wait while it is full,
// consumers while it is empty, both with a time limit so that they can look at the
// job's stop flag in between.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace kv::transcode {

enum class QueueResult { kOk, kTimeout, kClosed };

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}

  // Moves the item in when there is room within `wait`; the item stays with the
  // caller on a timeout or when the queue is closed.
  QueueResult Push(T& item, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!notFull_.wait_for(lock, wait, [&] { return closed_ || items_.size() < capacity_; }))
      return QueueResult::kTimeout;
    if (closed_) return QueueResult::kClosed;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return QueueResult::kOk;
  }

  // Waits until an item could be pushed without waiting (kOk), or the time is up, or
  // the queue is closed.
  QueueResult WaitForRoom(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!notFull_.wait_for(lock, wait, [&] { return closed_ || items_.size() < capacity_; }))
      return QueueResult::kTimeout;
    return closed_ ? QueueResult::kClosed : QueueResult::kOk;
  }

  // Takes the oldest item; kClosed once the queue is closed and empty.
  QueueResult Pop(T* item, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!notEmpty_.wait_for(lock, wait, [&] { return closed_ || !items_.empty(); })) return QueueResult::kTimeout;
    if (items_.empty()) return QueueResult::kClosed;
    *item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return QueueResult::kOk;
  }

  // No more pushes; what is queued can still be taken.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  // Closes and drops what is queued.
  void Cancel() {
    std::deque<T> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      dropped.swap(items_);
      notEmpty_.notify_all();
      notFull_.notify_all();
    }
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable notFull_, notEmpty_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace kv::transcode
