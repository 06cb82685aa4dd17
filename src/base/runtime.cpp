#include "base/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

namespace asio = boost::asio;

namespace base {

struct Runtime::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::thread> threads;
  asio::thread_pool blocking;
  // Timers only: nothing that may block ever runs here.
  asio::io_context timers;
  asio::executor_work_guard<asio::io_context::executor_type> timer_work{timers.get_executor()};
  std::thread timer_thread;
  std::atomic<bool> stopped{false};

  Impl(unsigned workers, unsigned blocking_threads) : blocking(std::max(1u, blocking_threads)) {
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { io.run(); });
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
  // Request tasks wait on the network with blocking calls, so the pool is wider than the cores.
  if (workers == 0) workers = std::max(8u, std::thread::hardware_concurrency() * 2);
  impl_ = std::make_unique<Impl>(workers, blocking);
}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(std::function<void()> task) { asio::post(impl_->io, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> task) { asio::post(impl_->blocking, std::move(task)); }

std::shared_ptr<Runtime::Timer> Runtime::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  return start_timer(impl_->timers, delay, std::chrono::milliseconds(0), std::move(fn));
}

std::shared_ptr<Runtime::Timer> Runtime::every(std::chrono::milliseconds period, std::function<void()> fn) {
  return start_timer(impl_->timers, period, period, std::move(fn));
}

void Runtime::stop() {
  if (impl_->stopped.exchange(true)) return;
  impl_->work.reset();
  impl_->io.stop();
  for (auto& t : impl_->threads)
    if (t.joinable()) t.join();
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
