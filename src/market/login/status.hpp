#pragma once
// The state of the marketplace login: one record per process, shared by the login window, its
// watcher and the actions that read it, and pushed to the main window on every change.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace login {

inline constexpr std::string_view kIdle = "idle";
inline constexpr std::string_view kWaiting = "waiting";
inline constexpr std::string_view kSaving = "saving";
inline constexpr std::string_view kVerifying = "verifying";
inline constexpr std::string_view kComplete = "complete";
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kTimeout = "timeout";
inline constexpr std::string_view kCancelled = "cancelled";

inline constexpr std::string_view kStatusEvent = "login-status";

struct LoginStatus {
  std::string attempt;  // UUID v4 of the current detection; empty before the first
  std::string phase = std::string(kIdle);
  std::string message = "扫码后自动识别并保存账号";
  std::optional<std::string> accountId;  // the saved shop, from "verifying" on
  std::uint64_t revision = 0;            // +1 on every change

  bool operator==(const LoginStatus&) const = default;
};

LoginStatus default_status();

// An attempt in a final phase accepts no further change.
bool is_final_phase(std::string_view phase);
// While an attempt is active, `login_begin` only brings its window forward.
bool is_active_phase(std::string_view phase);

// The answer of `login_begin` and `login_status`: keys in byte order, accountId null when absent.
base::json serialize_login_status(const LoginStatus& status);
// The payload of `login-status`: the record's fields in their declared order.
base::ordered_json login_status_event(const LoginStatus& status);

// Guards the one record. `notify` is told of every change made through `update_status`, after the
// lock is released; its failures are its own.
class Monitor {
 public:
  using Notify = std::function<void(const LoginStatus&)>;
  explicit Monitor(Notify notify = {}) : notify_(std::move(notify)) {}
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

 private:
  friend base::Result<LoginStatus> snapshot(Monitor& monitor);
  friend base::Result<std::string> start_detection(Monitor& monitor);
  friend bool is_waiting(Monitor& monitor, std::string_view attempt);
  friend bool update_status(Monitor& monitor, std::string_view attempt, std::string_view phase,
                            std::string_view message, std::optional<std::string> account_id);
  friend bool cancel_waiting(Monitor& monitor, std::string_view message, std::string_view attempt);
  friend base::Result<bool> claim_begin(Monitor& monitor);
  friend void release_begin(Monitor& monitor);

  std::mutex mutex_;
  LoginStatus status_;
  bool beginning_ = false;  // a `login_begin` is under way
  Notify notify_;
};

// A copy of the record, or "无法读取登录检测状态" when its lock cannot be taken.
base::Result<LoginStatus> snapshot(Monitor& monitor);
// Retires the current attempt and starts a new one in "waiting". Tells nobody: the caller's
// answer carries the new record. "无法启动登录检测" when the lock cannot be taken.
base::Result<std::string> start_detection(Monitor& monitor);
// One `login_begin` at a time: true when this call may go ahead (and must `release_begin` when
// done), false while another one is under way. "无法启动登录检测" when the lock cannot be taken.
base::Result<bool> claim_begin(Monitor& monitor);
void release_begin(Monitor& monitor);
// True only while `attempt` is the current one and still waiting.
bool is_waiting(Monitor& monitor, std::string_view attempt);
// Ends the current attempt "cancelled" with `message` only while it is still waiting (and is
// `attempt`, when one is given), reading and changing the record under one hold of the lock: an
// attempt that the watcher has just moved on to saving its shop is left to finish. True when it
// changed the record.
bool cancel_waiting(Monitor& monitor, std::string_view message, std::string_view attempt = {});
// Changes the current attempt's phase, message and account. Refuses (false) another attempt, an
// attempt already in a final phase and a change that changes nothing.
bool update_status(Monitor& monitor, std::string_view attempt, std::string_view phase,
                   std::string_view message, std::optional<std::string> account_id = std::nullopt);

}  // namespace login
