#pragma once
// The login watcher: once a second it reads the login window's cookies until the marketplace's
// login cookies stay the same across two reads, then saves the shop and has it checked once.
// Everything it needs of the application comes through small ports, so the loop runs the same
// over the real shell and runtime as over a test's script and fake clock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "market/login/status.hpp"
#include "market/mtop/mtop.hpp"

namespace login {

inline constexpr std::chrono::milliseconds kPassInterval{1000};
inline constexpr std::int64_t kWatchLimitSeconds = 600;

// A continuation is called exactly once, or not at all when the runtime stops first.
struct WatcherPorts {
  // Runs a task on the worker pool.
  std::function<void(std::function<void()>)> spawn;
  // Runs `then` on the worker pool after `delay`; no thread waits meanwhile.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> then)> sleep;
  // The monotonic clock, in milliseconds.
  std::function<std::int64_t()> steady_ms;
  // Whether the login window exists.
  std::function<bool()> window_present;
  // Reads the login window's jar off the worker pool.
  std::function<void(std::function<void(base::Result<mtop::CookieJar>)> then)> read_cookies;
  // The workspace owner; a failure to read it counts as none.
  std::function<std::optional<std::string>()> read_owner;
  // Waits for the operation lock without holding a thread.
  std::function<void(std::function<void(base::AsyncMutex::Guard)> then)> lock_operation;
  // Adds the shop off the worker pool; nothing when the job itself failed to run or finish.
  std::function<void(mtop::CookieJar jar, std::string name,
                     std::function<void(std::optional<base::Result<base::json>>)> then)>
      save;
  // The profile check of the new account through the live executor (it takes the operation lock
  // itself).
  std::function<void(std::string account_id, std::function<void(base::Result<base::json>)> then)> verify;
  // Closes the login window if it is open and brings the main window forward.
  std::function<void()> finish;
};

// Reads the workspace owner and starts a watcher for `attempt` on the worker pool. The watcher
// ends on its own once its attempt is no longer the current waiting one.
void spawn_watcher(std::shared_ptr<Monitor> monitor, std::shared_ptr<const WatcherPorts> ports,
                   std::string attempt, std::string name);

}  // namespace login
