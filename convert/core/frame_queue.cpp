/*
 * A push reserves a slot under the lock by counting it in copying_, sizes a recycled or new buffer
 * and fills it outside the lock, then appends it and wakes a taker. Take hands frames out oldest
 * first, and Recycle returns their buffers to spare_ for later pushes. Close stops new pushes but
 * lets frames already queued or still being copied drain, after which Take returns null.
 */
#include "convert/core/frame_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv {

// A capacity of 0 becomes 1, so a waiting push always has a slot to wait for.
FrameQueue::FrameQueue(std::size_t capacity, bool wait) : capacity_(capacity ? capacity : 1), wait_(wait) {}

FrameQueue::PushResult FrameQueue::PushWith(std::size_t bytes, const std::function<void(QueuedFrame&)>& fill) {
  std::unique_ptr<QueuedFrame> frame;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) return PushResult::kRefused;
    // Frames still being copied count toward the capacity: with capacity 2, one frame queued and
    // one copying, a third push drops or waits.
    if (frames_.size() + copying_ >= capacity_) {
      if (!wait_) {
        ++dropped_;
        return PushResult::kDropped;
      }
      // Close also ends this wait, and the push is then refused.
      space_.wait(lock, [&] { return closed_ || frames_.size() + copying_ < capacity_; });
      if (closed_) return PushResult::kRefused;
    }
    ++copying_;
    peak_ = std::max(peak_, frames_.size() + copying_);
    if (!spare_.empty()) {
      frame = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  try {
    if (!frame) frame = std::make_unique<QueuedFrame>();
    // A recycled buffer keeps its allocation, so frames of an unchanged size allocate nothing
    // here.
    frame->pixels.resize(bytes);
  } catch (const std::bad_alloc&) {
    // The reserved slot is given back and both sides are woken: a waiting pusher may take the
    // slot, and a Take after Close may be waiting for copying_ to reach 0.
    std::lock_guard<std::mutex> lock(mutex_);
    --copying_;
    space_.notify_one();
    work_.notify_all();
    return PushResult::kNoMemory;
  }
  fill(*frame);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --copying_;
    ++pushed_;
    frames_.push_back(std::move(frame));
  }
  work_.notify_one();
  return PushResult::kQueued;
}

FrameQueue::PushResult FrameQueue::Push(const std::uint8_t* pixels, int width, int height, std::int64_t tickMs) {
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  return PushWith(bytes, [&](QueuedFrame& frame) {
    std::memcpy(frame.pixels.data(), pixels, bytes);
    frame.width = width;
    frame.height = height;
    frame.format = 2;
    frame.planar = false;
    frame.tickMs = tickMs;
  });
}

FrameQueue::PushResult FrameQueue::PushPlanes(int width, int height, std::int64_t tickMs, const PlaneFiller& fill) {
  const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Chroma rounds odd sizes up: 5x3 gives 15 luma bytes and 3x2 = 6 bytes per chroma plane, with U
  // at offset 15 and V at 21.
  const std::size_t chroma = static_cast<std::size_t>((width + 1) / 2) * static_cast<std::size_t>((height + 1) / 2);
  return PushWith(luma + 2 * chroma, [&](QueuedFrame& frame) {
    std::uint8_t* y = frame.pixels.data();
    fill(y, y + luma, y + luma + chroma);
    frame.width = width;
    frame.height = height;
    frame.planar = true;
    frame.tickMs = tickMs;
  });
}

std::unique_ptr<QueuedFrame> FrameQueue::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A push still copying will deliver its frame even after the close.
  work_.wait(lock, [&] { return !frames_.empty() || (closed_ && copying_ == 0); });
  // Empty here only when the queue is closed and no copy is pending.
  if (frames_.empty()) return nullptr;
  std::unique_ptr<QueuedFrame> frame = std::move(frames_.front());
  frames_.pop_front();
  lock.unlock();
  space_.notify_one();
  return frame;
}

void FrameQueue::Recycle(std::unique_ptr<QueuedFrame> frame) {
  if (!frame) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Keep only as many spare buffers as the queue can hold.
  if (spare_.size() < capacity_) spare_.push_back(std::move(frame));
}

void FrameQueue::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  work_.notify_all();
  space_.notify_all();
}

// Counts only frames that reached the queue; refused and out-of-memory pushes are counted neither
// here nor in Dropped.
long long FrameQueue::Pushed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pushed_;
}

long long FrameQueue::Dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

std::size_t FrameQueue::Peak() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

}  // namespace kv
