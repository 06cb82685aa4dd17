#pragma once
// The process runtime: a task pool for request tasks and network conversations (its threads start
// as tasks need them, up to a cap, and end when idle), a separate pool
// for blocking work (tools, keyring prompts, cookie reads), and a thread of its own for timers.
// Asio stays behind this header so that most files never include it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace base {

class Runtime {
 public:
  // workers: threads of the task pool (0: a sensible default); blocking: threads of the
  // blocking pool.
  explicit Runtime(unsigned workers = 0, unsigned blocking = 4);
  ~Runtime();  // stops both pools and joins their threads
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on the worker pool.
  void spawn(std::function<void()> task);
  // Runs `task` on the blocking pool.
  void spawn_blocking(std::function<void()> task);

  // Runs `fn` on the blocking pool and returns a future of its result.
  template <class F>
  auto run_blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto future = task->get_future();
    spawn_blocking([task] { (*task)(); });
    return future;
  }

  // Steady timers. They fire on the timer thread, which runs nothing else: request tasks that
  // wait on the network fill the worker pool, never this thread, so a timer (and a loop driven by
  // one) is on time however busy the pool is. `fn` must be short; longer work (a network
  // conversation, a database pass) goes to `spawn` or `spawn_blocking` from there.
  class Timer {
   public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;
  };
  // `fn` runs once after `delay` unless the timer is cancelled first.
  std::shared_ptr<Timer> after(std::chrono::milliseconds delay, std::function<void()> fn);
  // `fn` runs every `period` (the first time one period from now) until the timer is cancelled.
  // Runs keep to the steady clock's grid: a late one does not push the ones after it.
  std::shared_ptr<Timer> every(std::chrono::milliseconds period, std::function<void()> fn);

  // Stops both pools and the timer thread; pending tasks and timers are dropped, running ones
  // finish.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A lock with one permit whose waiters hold no thread while they wait: `async_lock` queues a
// continuation that runs (on the runtime's worker pool) once the permit is handed to it. Waiters
// are served in arrival order. `lock` is the blocking form for code that already runs on a
// thread of its own. A permit handed to an async waiter needs a free worker to run on, so request
// tasks (which block on the network anyway) take the lock with `lock`; `async_lock` is for callers
// that must not hold a thread, and should not share one lock with blocked workers on a saturated
// pool.
class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Guard& operator=(Guard&& other) noexcept;
    ~Guard() { release(); }
    bool owns() const { return owner_ != nullptr; }
    void release();

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* owner) : owner_(owner) {}
    AsyncMutex* owner_ = nullptr;
  };

  // runtime: where waiting continuations are resumed; nullptr runs them on the releasing thread.
  explicit AsyncMutex(Runtime* runtime = nullptr) : runtime_(runtime) {}
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  void set_runtime(Runtime* runtime) { runtime_ = runtime; }

  void async_lock(std::function<void(Guard)> then);
  Guard lock();
  std::optional<Guard> try_lock();

 private:
  void unlock();

  Runtime* runtime_;
  std::mutex mutex_;
  bool held_ = false;
  struct Waiter {
    std::function<void(Guard)> then;
    bool inline_handoff;  // a blocked thread: wake it directly
  };
  std::deque<Waiter> waiters_;
};

}  // namespace base
