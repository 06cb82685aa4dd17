#pragma once
// The map of detached chat windows, the test that a page belongs to the application's own
// embedded interface, and the guard on what a detached window may ask for.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/json.hpp"
#include "base/result.hpp"
#include "core/action.hpp"
#include "platform/shell.hpp"

namespace windows {

// Shared state: detached window label -> context. The main window never has an entry. The lock
// is held only for one insert, look-up or removal, never across a window operation.
class Windows {
 public:
  // Inserts or replaces the entry of `label`.
  void insert(const std::string& label, WindowContext context);
  // Inserts only when `label` has no entry yet; true when this call inserted it.
  bool insert_new(const std::string& label, WindowContext context);
  std::optional<WindowContext> find(const std::string& label) const;
  // Removes the entry; true when there was one.
  bool remove(const std::string& label);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, WindowContext> map_;
};

// True exactly when the URL is a page of the embedded interface (the shell's app scheme, host
// "localhost", no port); the shell applies the same test to the pages its bridge answers.
using platform::is_app_origin;

// Lets a detached window of `account_id` run `action` with `payload`, or fails with
// "独立窗口只能操作当前账号".
base::Status guard_detached_window_action(std::string_view account_id, std::string_view action,
                                          const base::json& payload);

}  // namespace windows
