#include "market/login/status.hpp"

#include <system_error>

#include "base/codec.hpp"

namespace login {

LoginStatus default_status() { return LoginStatus{}; }

bool is_final_phase(std::string_view phase) {
  return phase == kComplete || phase == kError || phase == kTimeout || phase == kCancelled;
}

bool is_active_phase(std::string_view phase) {
  return phase == kWaiting || phase == kSaving || phase == kVerifying;
}

namespace {

// The record's fields inserted in declared order: a json writes them sorted, an ordered_json as
// inserted.
template <class Json>
Json status_object(const LoginStatus& status) {
  Json out = Json::object();
  out["attempt"] = status.attempt;
  out["phase"] = status.phase;
  out["message"] = status.message;
  out["accountId"] = status.accountId ? Json(*status.accountId) : Json(nullptr);
  out["revision"] = status.revision;
  return out;
}

}  // namespace

base::json serialize_login_status(const LoginStatus& status) { return status_object<base::json>(status); }

base::ordered_json login_status_event(const LoginStatus& status) {
  return status_object<base::ordered_json>(status);
}

// std::mutex does not poison; what can fail is taking it at all, which the callers report with
// their own texts.
base::Result<LoginStatus> snapshot(Monitor& monitor) {
  try {
    std::lock_guard lock(monitor.mutex_);
    return monitor.status_;
  } catch (const std::system_error&) {
    return base::fail("无法读取登录检测状态");
  }
}

base::Result<std::string> start_detection(Monitor& monitor) {
  std::string attempt = base::uuid_v4();
  try {
    std::lock_guard lock(monitor.mutex_);
    monitor.status_.attempt = attempt;
    monitor.status_.phase = kWaiting;
    monitor.status_.message = "正在等待扫码登录，每秒自动检测…";
    monitor.status_.accountId.reset();
    ++monitor.status_.revision;
  } catch (const std::system_error&) {
    return base::fail("无法启动登录检测");
  }
  return attempt;
}

base::Result<bool> claim_begin(Monitor& monitor) {
  try {
    std::lock_guard lock(monitor.mutex_);
    if (monitor.beginning_) return false;
    monitor.beginning_ = true;
    return true;
  } catch (const std::system_error&) {
    return base::fail("无法启动登录检测");
  }
}

void release_begin(Monitor& monitor) {
  try {
    std::lock_guard lock(monitor.mutex_);
    monitor.beginning_ = false;
  } catch (const std::system_error&) {
    // A lock that cannot be taken leaves nothing to release into.
  }
}

bool is_waiting(Monitor& monitor, std::string_view attempt) {
  try {
    std::lock_guard lock(monitor.mutex_);
    return monitor.status_.attempt == attempt && monitor.status_.phase == kWaiting;
  } catch (const std::system_error&) {
    return false;
  }
}

bool cancel_waiting(Monitor& monitor, std::string_view message, std::string_view attempt) {
  LoginStatus copy;
  try {
    std::lock_guard lock(monitor.mutex_);
    LoginStatus& s = monitor.status_;
    if (s.phase != kWaiting || (!attempt.empty() && s.attempt != attempt)) return false;
    s.phase = kCancelled;
    s.message = message;
    s.accountId.reset();
    ++s.revision;
    copy = s;
  } catch (const std::system_error&) {
    return false;
  }
  if (monitor.notify_) monitor.notify_(copy);
  return true;
}

bool update_status(Monitor& monitor, std::string_view attempt, std::string_view phase,
                   std::string_view message, std::optional<std::string> account_id) {
  LoginStatus copy;
  try {
    std::lock_guard lock(monitor.mutex_);
    LoginStatus& s = monitor.status_;
    if (s.attempt != attempt || is_final_phase(s.phase)) return false;
    if (s.phase == phase && s.message == message && s.accountId == account_id) return false;
    s.phase = phase;
    s.message = message;
    s.accountId = std::move(account_id);
    ++s.revision;
    copy = s;
  } catch (const std::system_error&) {
    return false;
  }
  if (monitor.notify_) monitor.notify_(copy);
  return true;
}

}  // namespace login
