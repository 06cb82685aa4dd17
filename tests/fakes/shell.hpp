#pragma once
// A recording window shell for tests of the core: windows are records, every operation is
// logged as "op label" text, events are kept with the labels they reached, and failures can be
// scripted per operation. `run_on_main` runs at once on the calling thread (there is no event
// loop), under no lock of the fake, so callbacks may call back into it.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace fakes {

class Shell : public platform::Shell {
 public:
  struct Window {
    platform::WindowSpec window_spec;
    std::string url;  // the page shown (the first page once its filter allowed it)
    bool visible = true;
    bool minimized = false;
    bool bridge = false;  // as the window description asked
    std::vector<platform::Cookie> cookies;
    int close_requests = 0;
  };
  struct Event {
    std::string name;
    std::string payload;  // compact JSON text as emitted
    std::vector<std::string> reached;  // labels of the windows it was delivered to
    std::string to;                    // the one window it was addressed to; empty: all
  };

  explicit Shell(std::filesystem::path data_dir = {}, std::filesystem::path downloads = {});

  // Makes an operation fail: "build chat-1", "focus main", "emit chat-return", "data_dir", ...
  void fail(const std::string& op) { std::lock_guard l(mutex_); failing_.insert(op); }

  // What a page or the user does.
  // A navigation of the page: asks the window's filter; the URL changes when it allows.
  bool user_navigates(const std::string& label, const std::string& url);
  // The page shown in the window finishes loading: runs the window's load-finished handler with
  // its URL. False when there is no such window or no page was ever allowed in it.
  bool page_finishes_loading(const std::string& label);
  // A page asks for a new window: asks the handler; the fake, like the shell, opens nothing.
  bool page_requests_new_window(const std::string& label, const std::string& url);

  // Records.
  std::vector<std::string> log() const;
  std::vector<Event> events() const;
  std::optional<Window> window(const std::string& label) const;
  std::vector<std::string> focused() const;  // labels in the order they were focused

  // platform::Shell
  base::Result<std::filesystem::path> app_data_dir() override;
  base::Result<std::filesystem::path> downloads_dir() override;
  base::Status build_window(platform::WindowSpec window_spec) override;
  bool exists(const std::string& label) override;
  std::vector<std::string> labels() override;
  base::Status focus(const std::string& label) override;
  base::Status unminimize(const std::string& label) override;
  base::Status hide(const std::string& label) override;
  base::Status close(const std::string& label) override;
  base::Status destroy(const std::string& label) override;
  base::Status navigate(const std::string& label, const std::string& url) override;
  base::Result<std::string> page_url(const std::string& label) override;
  base::Status set_cookie(const std::string& label, const platform::Cookie& cookie) override;
  base::Result<std::vector<platform::Cookie>> cookies(const std::string& label,
                                                      std::chrono::milliseconds limit) override;
  bool run_on_main(std::function<void()> fn) override;

 protected:
  base::Status emit_json(std::string_view event, std::string payload_json) override;
  base::Status emit_json_to(const std::string& label, std::string_view event, std::string payload_json) override;

 private:
  bool failing(const std::string& op) const;  // under mutex_
  base::Status window_op(const std::string& op, const std::string& label);
  // Removes the window and runs its destroyed handler outside the lock.
  void remove_window(const std::string& label);

  mutable std::mutex mutex_;
  std::filesystem::path data_dir_;
  std::filesystem::path downloads_;
  std::map<std::string, Window> windows_;
  std::set<std::string> failing_;
  std::vector<std::string> log_;
  std::vector<Event> events_;
  std::vector<std::string> focused_;
};

}  // namespace fakes
