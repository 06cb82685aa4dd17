#pragma once
// The window shell on Linux: GTK 3 windows holding WebKitGTK 4.1 web views, the app scheme that
// serves the embedded interface, and the page bridge. GTK and WebKit stay behind this header.
//
// Create it, build windows and run its loop on the main thread; every platform::Shell method may
// also be called from other threads (it posts to the main thread and waits).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/product.hpp"
#include "platform/shell.hpp"

namespace shell {

class WebViewHooks;  // shell/webkit.hooks.hpp

// The most a page may post to the shell in one message (webkit.bridge.cpp reads and parses it on
// the main thread, which every window waits for), and the error its request fails with past that.
// The largest message the interface sends is a chat picture as Base64 (a picture of 10 MiB is
// 14 MB of text; the core takes 15 MB at most) or a device import of 5,000 rows, about 24 MB with
// every field at its limit and somewhat more where the notes' line breaks and quotes are escaped.
// More than twice the larger leaves room for both, and a page that posts more is refused before
// its body is read whole: one post of 200 MB once held every window for seconds.
inline constexpr std::size_t kPostLimit = 64 * 1024 * 1024;
inline constexpr const char* kPostTooLarge = "请求内容过大（超过 64 MB），未能发送";

struct ShellSettings {
  std::string identifier{base::product::kIdentifier};
  std::string program_name{base::product::kProgram};
  std::string application_name{base::product::kName};
  // The language every web view speaks, whatever the desktop's locale: navigator.language, the
  // default locale of Intl, the form controls' own texts and date fields, Accept-Language.
  std::string web_language = "zh-CN";
  // Answers the requests of app://localhost/ (the embedded interface); without one every request
  // of the scheme answers 404.
  platform::SchemeHandler app_scheme;
  // How long a page's bridge waits for a large answer it fetches (webkit.bridge.cpp) before it
  // fails that request and delivers what waits behind it: as long as an unfetched answer is
  // kept (a C4 workspace's took 20 s to arrive at a load of 35 on 8 cores).
  std::chrono::milliseconds answer_fetch_limit{120'000};
  // How long a private window (the marketplace's and the sign-in pages) waits for a page it loads
  // before it shows why there is none: a proxy that takes the connection and never answers would
  // otherwise leave the window blank for minutes.
  std::chrono::milliseconds private_page_wait{30'000};
  // Test programs only; `stallhand` leaves it empty.
  std::shared_ptr<WebViewHooks> web_view_hooks;
};

class GtkShell final : public platform::Shell {
 public:
  // Initialises GTK (consuming its own options from argv) and the web context, whose storage
  // (website data and cache of the interface's pages) lies in the data directory, created owner
  // only. Fails with a description when there is no display.
  static base::Result<std::unique_ptr<GtkShell>> create(ShellSettings settings, int* argc,
                                                        char*** argv);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Where bridge invocations go; set before the first window is built.
  void set_invoke_handler(platform::InvokeHandler handler);

  // Runs the event loop until `quit` or until the last window is gone. After it returns the shell
  // is stopped: calls from other threads no longer wait for the main thread.
  void run();
  void quit();

  // Iterates the event loop on the main thread until `done` holds or the time runs out; true when
  // `done` held. For tests and tools that drive the shell without `run`.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // The window's inner size, and a request to resize it (the minimum size still applies).
  std::pair<int, int> inner_size(const std::string& label);
  void resize(const std::string& label, int width, int height);
  std::string title(const std::string& label);
  // Whether the user may resize the window, and whether its web view keeps its data in memory
  // only (a private window).
  bool resizable(const std::string& label);
  bool ephemeral(const std::string& label);

  // The application's data directory for `identifier` as the environment names it: what
  // app_data_dir answers, known before the shell exists.
  static base::Result<std::filesystem::path> data_dir_of(const std::string& identifier);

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

  struct Impl;

 protected:
  base::Status emit_json(std::string_view event, std::string payload_json) override;
  base::Status emit_json_to(const std::string& label, std::string_view event, std::string payload_json) override;

 private:
  // The test programs' script call (webkit.hooks.hpp).
  friend base::Result<base::json> call_function(GtkShell& shell, const std::string& label, const std::string& body,
                                                const base::json& args);

  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
