#pragma once
// The recording's frame queue between the thread that draws and the encoding worker:
// a bounded first-in first-out queue of pixel copies. Full, it either drops the frame
// being pushed (the player: a slow encoder must not make memory climb) or makes the
// pusher wait (the command line: every frame counts). Buffers are recycled, so a
// steady recording allocates nothing per frame.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kv {

struct QueuedFrame {
  // 4 bytes a pixel, B, G, R, A, rows top first; or, planar, the encoder's own 4:2:0
  // planes one after the other (Y, then U, then V, rows without padding).
  std::vector<std::uint8_t> pixels;
  bool planar = false;
  int width = 0;
  int height = 0;
  int format = 2;                    // the converter's code of 4-byte B, G, R, A pixels
  std::int64_t tickMs = 0;           // when it was drawn
};

class FrameQueue {
 public:
  // What became of a pushed frame. kRefused: the queue is closed (or, from the
  // recording pipeline, the frame is unusable).
  enum class [[nodiscard]] PushResult : int { kQueued = 0, kDropped = 1, kRefused = -1, kNoMemory = -2 };

  // capacity: frames held at most (at least 1). wait: a full queue makes Push wait.
  FrameQueue(std::size_t capacity, bool wait);

  // Copies the pixels into the queue (outside the lock).
  PushResult Push(const std::uint8_t* pixels, int width, int height, std::int64_t tickMs);
  // Queues 4:2:0 planes that fill writes straight into the queue's buffer (outside
  // the lock): Y at y (width a row), U and V at u and v ((width + 1) / 2 a row).
  using PlaneFiller = std::function<void(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v)>;
  PushResult PushPlanes(int width, int height, std::int64_t tickMs, const PlaneFiller& fill);
  // The oldest frame; waits while the queue is empty and open. Null once the queue is
  // closed and empty.
  std::unique_ptr<QueuedFrame> Take();
  // Gives a taken frame's buffer back for reuse.
  void Recycle(std::unique_ptr<QueuedFrame> frame);
  // Refuses further pushes and wakes everyone; the frames already queued can still be taken.
  void Close();

  std::size_t Capacity() const { return capacity_; }
  long long Pushed() const;
  long long Dropped() const;
  // The most frames that were held (or being copied in) at once.
  std::size_t Peak() const;

 private:
  // A slot, a buffer of `bytes` and fill into it; what Push and PushPlanes share.
  PushResult PushWith(std::size_t bytes, const std::function<void(QueuedFrame&)>& fill);

  const std::size_t capacity_;
  const bool wait_;
  mutable std::mutex mutex_;
  std::condition_variable work_;   // a frame arrived, or the queue closed
  std::condition_variable space_;  // a frame left, or the queue closed
  std::deque<std::unique_ptr<QueuedFrame>> frames_;
  std::vector<std::unique_ptr<QueuedFrame>> spare_;
  std::size_t copying_ = 0;  // slots taken by pushes still copying
  std::size_t peak_ = 0;
  bool closed_ = false;
  long long pushed_ = 0;
  long long dropped_ = 0;
};

// The result as the integer the recording's callers pass on.
constexpr int ToCode(FrameQueue::PushResult result) { return static_cast<int>(result); }

}  // namespace kv
