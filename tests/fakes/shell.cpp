/*
 * Stands in for the platform window shell: windows are records in a map keyed by label, and each
 * operation appends "op label" text to a log. That same text can be scripted through fail to make
 * the operation fail, and emitted events are stored with the labels they reached. All state sits
 * behind one mutex. Window callbacks are copied out under the lock and run after it is released,
 * so they may call back into the shell. Tests act as page or user through user_navigates,
 * page_finishes_loading and page_requests_new_window.
 */
#include "fakes/shell.hpp"


namespace fakes {

Shell::Shell(std::filesystem::path data_dir, std::filesystem::path downloads)
    : data_dir_(std::move(data_dir)), downloads_(std::move(downloads)) {}

// Takes no lock itself and matches the exact text, so fail("focus main") affects only focus on
// "main".
bool Shell::failing(const std::string& op) const { return failing_.count(op) > 0; }

std::vector<std::string> Shell::log() const {
  std::lock_guard l(mutex_);
  return log_;
}

std::vector<Shell::Event> Shell::events() const {
  std::lock_guard l(mutex_);
  return events_;
}

std::optional<Shell::Window> Shell::window(const std::string& label) const {
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Shell::focused() const {
  std::lock_guard l(mutex_);
  return focused_;
}

base::Result<std::filesystem::path> Shell::app_data_dir() {
  std::lock_guard l(mutex_);
  log_.push_back("data_dir");
  if (failing("data_dir")) return base::fail("无法确定本机数据目录");
  return data_dir_;
}

base::Result<std::filesystem::path> Shell::downloads_dir() {
  std::lock_guard l(mutex_);
  log_.push_back("downloads_dir");
  // An empty downloads path, the constructor default, fails as well.
  if (failing("downloads_dir") || downloads_.empty()) return base::fail("无法找到下载文件夹");
  return downloads_;
}

base::Status Shell::build_window(platform::WindowSpec window_spec) {
  std::function<bool(std::string_view)> filter;
  std::string label = window_spec.label;
  {
    std::lock_guard l(mutex_);
    log_.push_back("build " + label);
    // The scripted failure is checked before the duplicate check, and either way no record is
    // added, though the attempt stays in the log.
    if (failing("build " + label)) return base::fail("窗口创建失败");
    if (windows_.count(label)) return base::fail("窗口已存在");
    Window w;
    // Bridge and filter are taken before the description is moved into the record.
    w.bridge = window_spec.bridge;
    filter = window_spec.navigation_filter;
    w.window_spec = std::move(window_spec);
    windows_.emplace(label, std::move(w));
  }
  // The first page passes the filter like every later one.
  std::string url = window(label)->window_spec.url;
  // With no filter, or one that refuses, url stays empty, so page_finishes_loading returns false
  // and emits do not reach this window.
  if (filter && filter(url)) {
    std::lock_guard l(mutex_);
    windows_[label].url = url;
  }
  return base::ok();
}

bool Shell::exists(const std::string& label) {
  std::lock_guard l(mutex_);
  return windows_.count(label) > 0;
}

std::vector<std::string> Shell::labels() {
  std::lock_guard l(mutex_);
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

// Order is log, scripted failure, then existence, so an absent window's attempt is still logged.
// Only focus, unminimize and hide change state; close, destroy and navigate use it just for these
// checks.
base::Status Shell::window_op(const std::string& op, const std::string& label) {
  std::lock_guard l(mutex_);
  log_.push_back(op + " " + label);
  if (failing(op + " " + label)) return base::fail("窗口操作失败");
  auto it = windows_.find(label);
  if (it == windows_.end()) return base::fail("窗口不存在");
  Window& w = it->second;
  if (op == "focus") {
    // Focus makes the window visible but leaves minimized as it was.
    w.visible = true;
    focused_.push_back(label);
  } else if (op == "unminimize") {
    w.minimized = false;
  } else if (op == "hide") {
    w.visible = false;
  }
  return base::ok();
}

base::Status Shell::focus(const std::string& label) { return window_op("focus", label); }
base::Status Shell::unminimize(const std::string& label) { return window_op("unminimize", label); }
base::Status Shell::hide(const std::string& label) { return window_op("hide", label); }

void Shell::remove_window(const std::string& label) {
  std::function<void()> on_destroyed;
  {
    std::lock_guard l(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // The handler is moved out before erase destroys the record, then run without the lock so it
    // can rebuild or query windows.
    on_destroyed = std::move(it->second.window_spec.on_destroyed);
    windows_.erase(it);
  }
  if (on_destroyed) on_destroyed();
}

base::Status Shell::close(const std::string& label) {
  BASE_TRY(window_op("close", label));
  // Without a page that keeps it, a close request ends in the window's destruction.
  remove_window(label);
  return base::ok();
}

base::Status Shell::destroy(const std::string& label) {
  BASE_TRY(window_op("destroy", label));
  remove_window(label);
  return base::ok();
}

base::Status Shell::navigate(const std::string& label, const std::string& url) {
  BASE_TRY(window_op("navigate", label));
  // A refused navigation is reported as a failure and leaves the shown URL unchanged.
  if (!user_navigates(label, url)) return base::fail("导航被拒绝");
  return base::ok();
}

base::Result<std::string> Shell::page_url(const std::string& label) {
  std::lock_guard l(mutex_);
  log_.push_back("page_url " + label);
  if (failing("page_url " + label)) return base::fail("无法读取页面地址");
  auto it = windows_.find(label);
  if (it == windows_.end()) return base::fail("窗口不存在");
  return it->second.url;
}

bool Shell::user_navigates(const std::string& label, const std::string& url) {
  std::function<bool(std::string_view)> filter;
  {
    std::lock_guard l(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    filter = it->second.window_spec.navigation_filter;
  }
  // A window with no filter refuses every navigation.
  if (!filter || !filter(url)) return false;
  std::lock_guard l(mutex_);
  // Looked up again because the window may have been removed while the filter ran unlocked.
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  it->second.url = url;
  return true;
}

bool Shell::page_finishes_loading(const std::string& label) {
  std::function<void(std::string_view)> handler;
  std::string url;
  {
    std::lock_guard l(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end() || it->second.url.empty()) return false;
    handler = it->second.window_spec.on_load_finished;
    url = it->second.url;
  }
  if (handler) handler(url);
  return true;
}

bool Shell::page_requests_new_window(const std::string& label, const std::string& url) {
  std::function<bool(std::string_view)> handler;
  {
    std::lock_guard l(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    handler = it->second.window_spec.new_window_handler;
  }
  // Returns the handler's answer; no window is ever created.
  return handler && handler(url);
}

base::Status Shell::set_cookie(const std::string& label, const platform::Cookie& cookie) {
  std::lock_guard l(mutex_);
  log_.push_back("set_cookie " + label);
  if (failing("set_cookie " + label)) return base::fail("无法设置 Cookie");
  auto it = windows_.find(label);
  if (it == windows_.end()) return base::fail("窗口不存在");
  auto& jar = it->second.cookies;
  for (auto& c : jar) {
    // A cookie is the same one only when name, domain and path all match; "sid" on "/" and "sid"
    // on "/a" are kept as two entries.
    if (c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path) {
      c = cookie;
      return base::ok();
    }
  }
  jar.push_back(cookie);
  return base::ok();
}

// Answers at once from the stored jar, whatever the limit.
base::Result<std::vector<platform::Cookie>> Shell::cookies(const std::string& label, std::chrono::milliseconds) {
  std::lock_guard l(mutex_);
  log_.push_back("cookies " + label);
  if (failing("cookies " + label)) return base::fail("无法读取 Cookie");
  auto it = windows_.find(label);
  if (it == windows_.end()) return base::fail("窗口不存在");
  return it->second.cookies;
}

bool Shell::run_on_main(std::function<void()> fn) {
  fn();
  return true;
}

base::Status Shell::emit_json(std::string_view event, std::string payload_json) {
  std::lock_guard l(mutex_);
  std::string name(event);
  log_.push_back("emit " + name);
  if (failing("emit " + name)) return base::fail("事件发送失败");
  // Recorded even when it reaches no window; only windows with a bridge showing an app-origin page
  // count as reached.
  Event e{name, std::move(payload_json), {}, {}};
  for (const auto& [label, w] : windows_) {
    if (w.bridge && platform::is_app_origin(w.url)) e.reached.push_back(label);
  }
  events_.push_back(std::move(e));
  return base::ok();
}

base::Status Shell::emit_json_to(const std::string& label, std::string_view event, std::string payload_json) {
  std::lock_guard l(mutex_);
  std::string name(event);
  log_.push_back("emit " + name + " " + label);
  // The failure key leaves out the label, so fail("emit x") makes both broadcast and addressed
  // emits of x fail.
  if (failing("emit " + name)) return base::fail("事件发送失败");
  Event e{name, std::move(payload_json), {}, label};
  auto it = windows_.find(label);
  if (it != windows_.end() && it->second.bridge && platform::is_app_origin(it->second.url)) {
    e.reached.push_back(label);
  }
  events_.push_back(std::move(e));
  return base::ok();
}

}  // namespace fakes
