#pragma once
// What the core asks of the window shell. The GTK + WebKitGTK implementation lives in src/shell/;
// tests use the recording fake of tests/fakes/shell.hpp.
//
// Threads: every window and web-view operation happens on the main thread. Each method here may
// be called from any thread: called from a worker it posts the work to the main thread and waits
// for the answer; called on the main thread it runs at once. Callbacks handed to the shell
// (filters, handlers) run on the main thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/url.hpp"

namespace platform {

// The embedded interface's origin: the shell's app scheme with the host "localhost".
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppHost = "localhost";
// The shell's IPC scheme: an answer too large to hand over in the bridge's reply is fetched from
// it by the page's bridge (the pages' content-security policy lets them connect to it, nothing
// else loads from it).
inline constexpr std::string_view kIpcScheme = "ipc";

// True exactly when the URL is a page of the embedded interface: scheme "app", host "localhost"
// and no port (the path is not examined). Every other scheme or host is false; there is no
// plain-http fallback origin, so no page served over the network ever counts as ours. The one
// test for the navigation filters, the router and the page bridge: a page with a port is another
// origin, to which the bridge would answer nothing, so no window may go there.
inline bool is_app_origin(std::string_view url) {
  auto parsed = base::parse_url(url);
  return parsed && parsed->has_authority && parsed->scheme == kAppScheme &&
         parsed->host == kAppHost && !parsed->port;
}

// One answer of the app scheme.
struct SchemeResponse {
  int status = 200;
  std::string reason = "OK";
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers a request of the app scheme: the URL's host and its path as it arrived (percent escapes
// and all). Runs on the main thread.
using SchemeHandler = std::function<SchemeResponse(std::string_view host, std::string_view path)>;

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowSpec {
  std::string label;
  // The first page: a page of the embedded interface ("app://localhost/index.html"), an outside
  // URL or "about:blank". It passes the navigation filter like every later page.
  std::string url;
  std::string title;
  int width = 800;
  int height = 600;  // inner size, logical pixels
  int min_width = 0;
  int min_height = 0;  // 0: no minimum
  bool center = false;
  // Opens no larger than the work area of the monitor it lands on (never below the minimum).
  bool fit_work_area = false;
  // False: the user cannot change the window's size.
  bool resizable = true;
  // The page bridge: given to the main window and detached chat windows, never to a window that
  // shows marketplace or identity-provider pages. Even where given, it answers only pages of the
  // embedded interface.
  bool bridge = false;
  // A website data store of its own that never reaches the disk (marketplace and sign-in pages);
  // otherwise the interface's shared, persistent store.
  bool private_data = false;
  std::optional<Rgba> background;  // shown until the page paints
  // Asked before every navigation of the web view, the first page included: true allows. A window
  // without a filter navigates nowhere.
  std::function<bool(std::string_view url)> navigation_filter;
  // Asked when a page wants a new window (a link with a target, window.open). Pages never open
  // windows of this application: the shell opens nothing whatever the answer, and every window
  // is given windows::deny_new_window so that its policy is written where it is built.
  std::function<bool(std::string_view url)> new_window_handler;
  // Runs on the main thread each time a page of the window has finished loading (not when it
  // starts), with the URL of that page.
  std::function<void(std::string_view url)> on_load_finished;
  // Runs once on the main thread when the window has been destroyed (by the user, by `destroy`,
  // or at the end of a close request).
  std::function<void()> on_destroyed;
};

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // a leading dot covers the subdomains
  std::string path = "/";
  std::optional<std::int64_t> expires_ms;  // none: a session cookie
  bool secure = false;
  bool http_only = false;
  std::string same_site;  // "", "Lax", "Strict" or "None"
};

// One call of the page bridge's `invoke`. The label and URL are the shell's: taken from the web
// view when the message arrived, never from the message.
struct Invocation {
  std::string label;
  std::string url;
  std::string command;
  base::json args;
};

// Answers an invocation; may be called from any thread, once.
using Reply = std::function<void(base::Result<base::json>)>;
// Takes an invocation (true) or leaves it (false: the shell answers that the command does not
// exist). A taken invocation must be answered through the reply.
using InvokeHandler = std::function<bool(Invocation, Reply)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // The per-user application-data directory ($XDG_DATA_HOME/local.stallhand); not created here.
  virtual base::Result<std::filesystem::path> app_data_dir() = 0;
  // The user's Downloads folder.
  virtual base::Result<std::filesystem::path> downloads_dir() = 0;

  // Builds and shows a window with its web view and starts loading its first page. Fails when a
  // window of that label exists or the window cannot be built.
  virtual base::Status build_window(WindowSpec window_spec) = 0;
  virtual bool exists(const std::string& label) = 0;
  virtual std::vector<std::string> labels() = 0;
  virtual base::Status focus(const std::string& label) = 0;
  virtual base::Status unminimize(const std::string& label) = 0;
  virtual base::Status hide(const std::string& label) = 0;
  // As if the user pressed the window's close button: the page's close-request hook may keep it.
  virtual base::Status close(const std::string& label) = 0;
  // Destroys the window at once, without a close request.
  virtual base::Status destroy(const std::string& label) = 0;
  virtual base::Status navigate(const std::string& label, const std::string& url) = 0;
  // The URL of the page in the window's web view.
  virtual base::Result<std::string> page_url(const std::string& label) = 0;

  virtual base::Status set_cookie(const std::string& label, const Cookie& cookie) = 0;
  // Waits at most `limit` for the main thread's answer: a busy main loop fails the read instead
  // of holding the caller.
  virtual base::Result<std::vector<Cookie>> cookies(const std::string& label,
                                                    std::chrono::milliseconds limit) = 0;

  // Sends an event with a JSON payload to every window that holds the bridge and shows a page of
  // the embedded interface; marketplace and sign-in pages never receive one.
  base::Status emit(std::string_view event, const base::json& payload);
  base::Status emit(std::string_view event, const base::ordered_json& payload);
  // The same, to the one window `label` only (when it holds the bridge and shows such a page).
  base::Status emit_to(const std::string& label, std::string_view event, const base::ordered_json& payload);

  // Runs `fn` on the main thread and waits for it to finish (at once when already there). False
  // when the shell has stopped and `fn` did not run.
  virtual bool run_on_main(std::function<void()> fn) = 0;

 protected:
  virtual base::Status emit_json(std::string_view event, std::string payload_json) = 0;
  virtual base::Status emit_json_to(const std::string& label, std::string_view event,
                                    std::string payload_json) = 0;
};

inline base::Status Shell::emit(std::string_view event, const base::json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string text, base::dump(payload));
  return emit_json(event, std::move(text));
}

inline base::Status Shell::emit(std::string_view event, const base::ordered_json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string text, base::dump(payload));
  return emit_json(event, std::move(text));
}

inline base::Status Shell::emit_to(const std::string& label, std::string_view event,
                                  const base::ordered_json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string text, base::dump(payload));
  return emit_json_to(label, event, std::move(text));
}

}  // namespace platform
