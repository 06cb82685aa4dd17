#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/runtime.hpp"

using namespace std::chrono_literals;

TEST(AsyncMutex, WaitersAreServedInOrderWithoutHoldingThreads) {
  // One worker thread: if waiting held a thread, the queued continuations could never run.
  base::Runtime rt(1, 1);
  base::AsyncMutex m(&rt);
  auto first = m.try_lock();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(m.try_lock().has_value());

  std::mutex order_mutex;
  std::vector<int> order;
  std::promise<void> all_done;
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i) {
    m.async_lock([&, i](base::AsyncMutex::Guard g) {
      {
        std::lock_guard<std::mutex> lock(order_mutex);
        order.push_back(i);
      }
      if (++done == 5) all_done.set_value();
      (void)g;
    });
  }
  first->release();
  ASSERT_EQ(all_done.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  // The last waiter releases right after signalling; the permit must come back.
  auto last = m.lock();
  EXPECT_TRUE(last.owns());
}

TEST(AsyncMutex, BlockingLockIsHandedThePermit) {
  base::Runtime rt(2, 1);
  base::AsyncMutex m(&rt);
  auto held = m.lock();
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    auto g = m.lock();
    got = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(got.load());
  held.release();
  waiter.join();
  EXPECT_TRUE(got.load());
}

// The task pool holds threads only for the tasks under way: none before the first, one per task
// that found all busy, never more than its cap (the rest wait their turn). Which of the tasks
// under way at once takes the test's lock first is the threads' business: each batch is
// compared as a set.
TEST(Runtime, TaskThreadsStartAsTasksNeedThemUpToTheCap) {
  auto threads_of_process = [] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
  };
  const std::size_t before = threads_of_process();
  base::Runtime rt(3, 1);
  EXPECT_EQ(threads_of_process(), before + 2);  // the blocking pool's one and the timer thread

  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::set<std::thread::id> ran_on;
  std::vector<int> order;
  int done = 0;
  for (int i = 0; i < 6; ++i) {
    rt.spawn([&, i] {
      std::unique_lock lock(m);
      ran_on.insert(std::this_thread::get_id());
      order.push_back(i);
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
      ++done;
      cv.notify_all();
    });
  }
  using Batch = std::set<int>;
  {
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return order.size() >= 3; }));  // opened all the same
    // Three tasks hold the three threads the cap allows; the other three wait for one of them.
    EXPECT_EQ(threads_of_process(), before + 5);
    EXPECT_EQ(Batch(order.begin(), order.end()), (Batch{0, 1, 2}));
    open = true;
  }
  cv.notify_all();
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return done == 6; }));
  EXPECT_EQ(ran_on.size(), 3u);
  ASSERT_EQ(order.size(), 6u);
  EXPECT_EQ(Batch(order.begin(), order.begin() + 3), (Batch{0, 1, 2}));
  EXPECT_EQ(Batch(order.begin() + 3, order.end()), (Batch{3, 4, 5}));
}

TEST(Runtime, TimersFireAndCancel) {
  base::Runtime rt(2, 1);
  std::promise<void> fired;
  std::atomic<bool> cancelled_ran{false};
  auto t1 = rt.after(20ms, [&] { fired.set_value(); });
  auto t2 = rt.after(50ms, [&] { cancelled_ran = true; });
  t2->cancel();
  EXPECT_EQ(fired.get_future().wait_for(2s), std::future_status::ready);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(cancelled_ran.load());
  auto f = rt.run_blocking([] { return 42; });
  EXPECT_EQ(f.get(), 42);
}

TEST(Runtime, TimersAndLoopsKeepTimeWhileEveryWorkerWaits) {
  base::Runtime rt(2, 1);
  // Both workers wait, as request tasks do on a stalled network call.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  for (int i = 0; i < 2; ++i) rt.spawn([gate] { gate.wait(); });

  std::promise<void> fired;
  auto once = rt.after(20ms, [&] { fired.set_value(); });
  EXPECT_EQ(fired.get_future().wait_for(2s), std::future_status::ready);

  std::atomic<int> ticks{0};
  auto loop = rt.every(10ms, [&] { ++ticks; });
  std::this_thread::sleep_for(200ms);
  loop->cancel();
  const int seen = ticks.load();
  EXPECT_GE(seen, 5);
  std::this_thread::sleep_for(50ms);
  EXPECT_LE(ticks.load(), seen + 1);  // a tick already under way may still land
  release.set_value();
}
