#include "base/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

namespace asio = boost::asio;

namespace base {

namespace {

// The task pool, sized by its work: a thread starts when a task finds none free (up to `cap`:
// request tasks wait on the network, so more may be under way than there are cores), and one
// that found nothing to do for five minutes ends. A program with nothing to do holds no task
// threads, and a seller's day holds as many as ran at once.
class TaskPool {
 public:
  explicit TaskPool(unsigned cap) : cap_(std::max(1u, cap)) {}

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size() || running_ >= cap_) {
      wake_.notify_one();
      return;
    }
    join_ended();
    ++running_;
    threads_.emplace_back([this] { work(); });
  }

  // Drops the tasks not started, lets the running ones finish and joins every thread.
  void stop() {
    std::deque<std::function<void()>> dropped;
    std::list<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(queue_);
      threads.swap(threads_);
      wake_.notify_all();
    }
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }

 private:
  // Longer than the period of the program's regular work (the backup loop, the status checks and
  // the desk's refresh come every minute). At a minute, one thread ended just before each
  // minute's work and another started for it: the ending one handed its malloc cache back to the
  // shared arena, the new one began with an empty cache, and both showed in an idle program's
  // profile beside the work itself.
  static constexpr std::chrono::minutes kIdleEnd{5};

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool woke = wake_.wait_for(lock, kIdleEnd, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (stopping_) return;
      if (!woke) {
        --running_;
        ended_.push_back(std::this_thread::get_id());
        return;
      }
      {
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
      }
      lock.lock();
    }
  }

  // Joins the threads that ended for want of work (under the lock; they are past it).
  void join_ended() {
    for (std::thread::id id : ended_) {
      auto it = std::find_if(threads_.begin(), threads_.end(), [id](const std::thread& t) { return t.get_id() == id; });
      if (it == threads_.end()) continue;
      it->join();
      threads_.erase(it);
    }
    ended_.clear();
  }

  const unsigned cap_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::list<std::thread> threads_;
  std::vector<std::thread::id> ended_;
  std::size_t idle_ = 0;
  unsigned running_ = 0;
  bool stopping_ = false;
};

}  // namespace

struct Runtime::Impl {
  TaskPool tasks;
  asio::thread_pool blocking;
  // Timers only: nothing that may block ever runs here.
  asio::io_context timers;
  asio::executor_work_guard<asio::io_context::executor_type> timer_work{timers.get_executor()};
  std::thread timer_thread;
  std::atomic<bool> stopped{false};

  Impl(unsigned workers, unsigned blocking_threads) : tasks(workers), blocking(std::max(1u, blocking_threads)) {
    timer_thread = std::thread([this] { timers.run(); });
  }
};

namespace {

class AsioTimer final : public Runtime::Timer {
 public:
  explicit AsioTimer(asio::io_context& io) : timer(io) {}
  void cancel() override {
    cancelled = true;
    asio::post(timer.get_executor(), [self = keep.lock()] { if (self) self->timer.cancel(); });
  }

  // Waits for the next expiry; a periodic timer then moves its expiry one period on and waits again.
  void arm() {
    timer.async_wait([self = keep.lock()](const boost::system::error_code& ec) {
      if (!self || ec || self->cancelled) return;
      self->fn();
      if (self->period.count() > 0 && !self->cancelled) {
        self->timer.expires_at(self->timer.expiry() + self->period);
        self->arm();
      }
    });
  }

  asio::steady_timer timer;
  std::function<void()> fn;
  std::chrono::milliseconds period{0};
  std::atomic<bool> cancelled{false};
  std::weak_ptr<AsioTimer> keep;
};

std::shared_ptr<AsioTimer> start_timer(asio::io_context& io, std::chrono::milliseconds delay,
                                       std::chrono::milliseconds period, std::function<void()> fn) {
  auto t = std::make_shared<AsioTimer>(io);
  t->keep = t;
  t->fn = std::move(fn);
  t->period = period;
  t->timer.expires_after(delay);
  // Armed on the timer thread, which owns the timer from here on.
  asio::post(io, [t] { t->arm(); });
  return t;
}

}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking) {
  // Request tasks wait on the network with blocking calls, so the pool may grow wider than the
  // cores; its threads start only as tasks need them.
  if (workers == 0) workers = std::max(8u, std::thread::hardware_concurrency() * 2);
  impl_ = std::make_unique<Impl>(workers, blocking);
}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(std::function<void()> task) { impl_->tasks.post(std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> task) { asio::post(impl_->blocking, std::move(task)); }

std::shared_ptr<Runtime::Timer> Runtime::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  return start_timer(impl_->timers, delay, std::chrono::milliseconds(0), std::move(fn));
}

std::shared_ptr<Runtime::Timer> Runtime::every(std::chrono::milliseconds period, std::function<void()> fn) {
  return start_timer(impl_->timers, period, period, std::move(fn));
}

void Runtime::stop() {
  if (impl_->stopped.exchange(true)) return;
  impl_->tasks.stop();
  impl_->blocking.stop();
  impl_->blocking.join();
  impl_->timer_work.reset();
  impl_->timers.stop();
  if (impl_->timer_thread.joinable()) impl_->timer_thread.join();
}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = other.owner_;
    other.owner_ = nullptr;
  }
  return *this;
}

void AsyncMutex::Guard::release() {
  if (owner_) {
    AsyncMutex* m = owner_;
    owner_ = nullptr;
    m->unlock();
  }
}

void AsyncMutex::async_lock(std::function<void(Guard)> then) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_) {
      waiters_.push_back({std::move(then), false});
      return;
    }
    held_ = true;
  }
  then(Guard(this));
}

AsyncMutex::Guard AsyncMutex::lock() {
  std::promise<Guard> promise;
  auto future = promise.get_future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!held_) {
      held_ = true;
      return Guard(this);
    }
    // Handed the permit directly by the releasing thread.
    waiters_.push_back({[&promise](Guard g) { promise.set_value(std::move(g)); }, true});
  }
  return future.get();
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (held_) return std::nullopt;
  held_ = true;
  return Guard(this);
}

void AsyncMutex::unlock() {
  Waiter next;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // The permit passes straight to the next waiter; it stays held meanwhile.
  if (runtime_ && !next.inline_handoff) {
    auto shared = std::make_shared<std::function<void(Guard)>>(std::move(next.then));
    runtime_->spawn([this, shared] { (*shared)(Guard(this)); });
  } else {
    next.then(Guard(this));
  }
}

}  // namespace base
