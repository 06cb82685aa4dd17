#include "app/windows.hpp"

#include <array>

#include "base/text.hpp"
#include "base/url.hpp"

namespace windows {

void Windows::insert(const std::string& label, WindowContext context) {
  std::lock_guard lock(mutex_);
  map_[label] = std::move(context);
}

bool Windows::insert_new(const std::string& label, WindowContext context) {
  std::lock_guard lock(mutex_);
  return map_.emplace(label, std::move(context)).second;
}

std::optional<WindowContext> Windows::find(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = map_.find(label);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

bool Windows::remove(const std::string& label) {
  std::lock_guard lock(mutex_);
  return map_.erase(label) > 0;
}

std::size_t Windows::size() const {
  std::lock_guard lock(mutex_);
  return map_.size();
}

base::Status guard_detached_window_action(std::string_view account_id, std::string_view action,
                                          const base::json& payload) {
  static constexpr std::array<std::string_view, 6> kAlwaysAllowed = {
      "snapshot", "window_context", "window_return", "window_close", "capture_image",
      "app_auth_status"};
  for (auto allowed : kAlwaysAllowed) {
    if (action == allowed) return base::ok();
  }
  const bool own_account = base::json_text(payload, "accountId") == account_id;
  const bool foreign_family = action.starts_with("account_") || action.starts_with("login_") ||
                              action.starts_with("app_auth_");
  if (!own_account || foreign_family) return base::fail("独立窗口只能操作当前账号");
  return base::ok();
}

}  // namespace windows
