// Start-up benchmark under a virtual X server: from the moment the process is started to the
// first `request` answered in the main window, for our shell (the real start-up: GTK, the app
// scheme, the main window, the setup hook with its database, the bridge) side by side with bare
// WebKitGTK doing the least the same way (a scheme serving the same page, a reply handler, a
// document-start script). Each run is a fresh process; the medians are printed.
//
//   xvfb-run -a bench_gui_start [runs]
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/assets.hpp"
#include "app/config.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "base/codec.hpp"
#include "shell/gtk.shell.hpp"
#include "shell/libsecret.store.hpp"

namespace {

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

constexpr const char* kProbe =
    "if (!window.__STALLHAND__) return null;"
    "try { await __STALLHAND__.invoke('request', { action: 'app_auth_status', payload: {} });"
    "      return 'answered'; } catch (e) { return 'answered'; }";

int child_ours(long long t0, int argc, char** argv) {
  shell::ShellSettings settings;
  settings.app_scheme = assets::scheme_handler();
  auto shell = shell::GtkShell::create(std::move(settings), &argc, &argv);
  if (!shell.ok()) return 2;
  shell::GtkShell& s = **shell;
  base::Runtime runtime;
  app::Application application{s, runtime, std::make_shared<shell::LibsecretStore>()};
  s.set_invoke_handler([&](platform::Invocation inv, platform::Reply reply) {
    return app::invoke_handler(application, std::move(inv), std::move(reply));
  });
  if (!s.build_window(app::main_window_spec()).ok()) return 2;
  if (!app::setup(application).ok()) return 2;
  for (;;) {
    auto r = s.call_function("main", kProbe);
    if (r.ok() && *r == "answered") break;
    s.run_until([] { return false; }, std::chrono::milliseconds(2));
  }
  std::printf("%lld\n", (now_ns() - t0) / 1000);
  std::fflush(stdout);
  std::_Exit(0);  // as the application does at quit: nothing to tear down
}

// ---- bare WebKitGTK ----------------------------------------------------------------------------

std::string g_page;
bool g_answered = false;

void raw_scheme(WebKitURISchemeRequest* request, gpointer) {
  GBytes* bytes = g_bytes_new(g_page.data(), g_page.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_page.size());
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean raw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                     gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "null");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void raw_probe_done(GObject* source, GAsyncResult* result, gpointer) {
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (value != nullptr) {
    if (jsc_value_is_string(value)) g_answered = true;
    g_object_unref(value);
  }
}

int child_raw(long long t0, int argc, char** argv) {
  gtk_init(&argc, &argv);
  auto page = assets::decompress(*assets::find(assets::embedded(), "/index.html"));
  g_page = *page;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", raw_scheme, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "raw", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::raw", G_CALLBACK(raw_message), nullptr);
  WebKitUserScript* script = webkit_user_script_new(
      "window.__STALLHAND__ = { invoke: (c, a) => window.webkit.messageHandlers.raw.postMessage("
      "JSON.stringify({ c, a })) };",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1380, 900);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "app://localhost/index.html");
  while (!g_answered) {
    bool pending = true;
    webkit_web_view_call_async_javascript_function(
        view, kProbe, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* s, GAsyncResult* r, gpointer p) {
          raw_probe_done(s, r, nullptr);
          *static_cast<bool*>(p) = false;
        },
        &pending);
    while (pending) g_main_context_iteration(nullptr, TRUE);
    if (!g_answered) {
      long long until = now_ns() + 2000000;
      while (now_ns() < until) g_main_context_iteration(nullptr, FALSE);
    }
  }
  std::printf("%lld\n", (now_ns() - t0) / 1000);
  std::fflush(stdout);
  std::_Exit(0);
}

// Starts this program as a child in `mode` and answers its microseconds, or -1.
long long run_child(const char* self, const char* mode) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const long long t0 = now_ns();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::string start = std::to_string(t0);
    execl(self, self, "--child", mode, start.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buffer[64] = {};
  ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n <= 0) return -1;
  return std::atoll(buffer);
}

double median(std::vector<long long> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
    const long long t0 = std::atoll(argv[3]);
    int child_argc = 1;
    char* child_argv[] = {argv[0], nullptr};
    char** pv = child_argv;
    if (std::strcmp(argv[2], "ours") == 0) return child_ours(t0, child_argc, pv);
    return child_raw(t0, child_argc, pv);
  }
  const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 7;
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("startup-bench-" + base::uuid_v4());
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  fs::create_directories(root / "cache");
  std::vector<long long> ours, raw;
  for (int i = 0; i < runs; ++i) {
    long long a = run_child("/proc/self/exe", "ours");
    long long b = run_child("/proc/self/exe", "raw");
    if (a > 0) ours.push_back(a);
    if (b > 0) raw.push_back(b);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  const double m_ours = median(ours) / 1000.0, m_raw = median(raw) / 1000.0;
  std::printf("process start -> first request answered in the main window (%d runs)\n", runs);
  std::printf("  stallhand shell : median %.1f ms (%zu ok)\n", m_ours, ours.size());
  std::printf("  bare WebKitGTK  : median %.1f ms (%zu ok)\n", m_raw, raw.size());
  if (m_raw > 0) std::printf("  ratio           : %.2f\n", m_ours / m_raw);
  std::fflush(stdout);
  return ours.size() == static_cast<size_t>(runs) && raw.size() == static_cast<size_t>(runs) ? 0 : 1;
}
