#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/messages.h"
#include "platform/core/window_timers.h"

namespace kv {
namespace {

struct RecordingWindow : MessageWindow {
  LRESULT OnMessage(unsigned msg, WPARAM w, LPARAM l) override {
    received.push_back({msg, w, l});
    return static_cast<LRESULT>(msg) + l;
  }
  struct Message {
    unsigned msg;
    WPARAM w;
    LPARAM l;
  };
  std::vector<Message> received;
};

// Runs the event loop until the condition holds or two seconds pass.
template <typename Condition>
bool PumpUntil(Condition done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

TEST(Messages, PostedMessagesArriveInOrderOnTheWindowThread) {
  RecordingWindow window;
  EXPECT_TRUE(PostMessage(window.Handle(), 1229, 1, 2));
  EXPECT_TRUE(PostMessage(window.Handle(), 1262, 1258, 1275));
  EXPECT_TRUE(window.received.empty()) << "posting must not run the handler at once";
  ASSERT_TRUE(PumpUntil([&] { return window.received.size() == 2; }));
  EXPECT_EQ(window.received[0].msg, 1229u);
  EXPECT_EQ(window.received[1].w, 1258u);
  EXPECT_EQ(window.received[1].l, 1275);
}

TEST(Messages, PostingToAClosedWindowIsANoOp) {
  WindowHandle gone;
  {
    RecordingWindow window;
    gone = window.Handle();
    // Queued while the window lived, then the window goes before the loop runs.
    EXPECT_TRUE(PostMessage(gone, 1134));
  }
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_FALSE(PostMessage(gone, 1135));
  EXPECT_EQ(SendMessage(gone, 1135), 0);
  QCoreApplication::processEvents();  // the message queued before must not be delivered
  EXPECT_FALSE(PostMessage(kNoWindow, 1));
}

TEST(Messages, PostingFromManyThreadsWhileTheWindowCloses) {
  auto window = std::make_unique<RecordingWindow>();
  const WindowHandle handle = window->Handle();
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      while (!stop) PostMessage(handle, 1280);
    });
  PumpUntil([&] { return window->received.size() > 100; });
  window.reset();  // closes while the posters keep going
  QCoreApplication::processEvents();
  stop = true;
  for (auto& t : posters) t.join();
  QCoreApplication::processEvents();
  SUCCEED();
}

TEST(Messages, SendRunsOnTheWindowThreadAndReturnsTheResult) {
  RecordingWindow window;
  EXPECT_EQ(SendMessage(window.Handle(), 100, 0, 5), 105) << "same thread: a direct call";

  std::atomic<LRESULT> answer{-1};
  std::thread worker([&] { answer = SendMessage(window.Handle(), 200, 0, 7); });
  ASSERT_TRUE(PumpUntil([&] { return answer != -1; }));
  worker.join();
  EXPECT_EQ(answer, 207);
  ASSERT_EQ(window.received.size(), 2u);
}

TEST(Messages, SendToAWindowThatClosesBeforeHandlingReturnsZero) {
  auto window = std::make_unique<RecordingWindow>();
  std::atomic<LRESULT> answer{-1};
  std::thread worker([&, handle = window->Handle()] { answer = SendMessage(handle, 300, 0, 1); });
  // Give the worker time to queue its message; the window thread does not handle
  // events meanwhile, and then closes the window with the message still queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  window.reset();
  worker.join();  // must not hang
  EXPECT_EQ(answer, 0);
}

TEST(WindowTimers, TicksByIdRestartAndKill) {
  std::vector<unsigned> ticks;
  WindowTimers timers([&](unsigned id) { ticks.push_back(id); });
  timers.Set(2, 10);
  timers.Set(5, 10);
  ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 4; }));
  EXPECT_NE(std::find(ticks.begin(), ticks.end(), 2u), ticks.end());
  EXPECT_NE(std::find(ticks.begin(), ticks.end(), 5u), ticks.end());

  timers.Kill(2);
  EXPECT_FALSE(timers.IsRunning(2));
  EXPECT_TRUE(timers.IsRunning(5));
  ticks.clear();
  PumpUntil([&] { return ticks.size() >= 3; });
  EXPECT_EQ(std::count(ticks.begin(), ticks.end(), 2u), 0);

  timers.Set(5, 100000);  // restarting with a long period stops the quick ticks
  ticks.clear();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(ticks.empty());
}

}  // namespace
}  // namespace kv
