// Start-up benchmark: from the moment a process is started to the first request its main window
// gets answered successfully, for the real program (stallhand, next to this benchmark) on a first
// start (a fresh data folder: database created, demo workspace seeded) and on a warm start (the
// same folder again), side by side with bare WebKitGTK doing the least the same way (a scheme
// serving the same page, a reply handler, a document-start script), in one run.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_gui_start [runs] [program]
//
// `program` measures another build of the program instead (an older one, for comparison).
//
// Every process runs under a private HOME and XDG_* folders in /tmp (a fresh one for each first
// start), on a private D-Bus session bus without service activation that carries a
// gnome-keyring-daemon of its own with a throwaway password: the user's own session, keyring and
// data are never touched. The probe library (first_answer_probe.cpp, preloaded into every
// measured process) asks the page and reports the time; a refused answer fails the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/assets.hpp"
#include "support/processes.hpp"


namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kKeyringDaemon = "/usr/bin/gnome-keyring-daemon";
constexpr int kProbeFd = 3;

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// ---- bare WebKitGTK --------------------------------------------------------------------------

std::string g_page;

void bare_scheme(WebKitURISchemeRequest* request, gpointer) {
  if (std::strcmp(webkit_uri_scheme_request_get_path(request), "/index.html") != 0) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(g_page.data(), g_page.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_page.size());
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                      gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "null");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// The floor: a window with a web view loading the same page, a bridge that answers at once.
int run_bare(int argc, char** argv) {
  gtk_init(&argc, &argv);
  auto page = assets::decompress(*assets::find(assets::embedded(), "/index.html"));
  if (!page.ok()) return 2;
  g_page = *page;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", bare_scheme, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(bare_message),
                   nullptr);
  WebKitUserScript* script = webkit_user_script_new(
      "window.__STALLHAND__ = { invoke: (c, a) => window.webkit.messageHandlers.bare.postMessage("
      "JSON.stringify({ c, a })) };",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content, script);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1380, 900);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "app://localhost/index.html");
  gtk_main();  // the probe ends the process
  return 2;
}

// ---- processes -----------------------------------------------------------------------------

using Env = std::map<std::string, std::string>;

std::vector<std::string> env_list(const Env& env) {
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

using support::stop;

// The private folders of one simulated user.
Env user_env(const Env& base, const fs::path& home) {
  Env env = base;
  env["HOME"] = home.string();
  env["XDG_DATA_HOME"] = (home / ".local" / "share").string();
  env["XDG_CACHE_HOME"] = (home / ".cache").string();
  env["XDG_CONFIG_HOME"] = (home / ".config").string();
  env["XDG_RUNTIME_DIR"] = (home / "run").string();
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  return env;
}

// Runs one measured process; answers its microseconds, or -1 with the reason printed.
long long measure(const std::vector<std::string>& argv, Env env, const char* what) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  const long long t0 = now_ns();
  env["STARTUP_BENCH_T0"] = std::to_string(t0);
  pid_t pid = support::spawn(argv, env_list(env),
                             {.pass_fd = fds[1], .pass_as = kProbeFd, .show_errors = true});
  close(fds[1]);
  std::string out;
  char buffer[256];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) {
    std::fprintf(stderr, "  %s: no successful answer (%s)\n", what,
                 out.empty() ? "process ended without one" : out.substr(0, out.find('\n')).c_str());
    return -1;
  }
  return std::atoll(out.c_str());
}

// A private session bus with no service activation, and a keyring daemon on it unlocked with a
// throwaway password. Gone with the object.
class PrivateSession {
 public:
  explicit PrivateSession(const fs::path& dir) : bus_(dir) {
    address_ = bus_.address();
    if (address_.empty() || access(kKeyringDaemon, X_OK) != 0) return;
    Env env = user_env({{"DBUS_SESSION_BUS_ADDRESS", address_}, {"PATH", "/usr/bin:/bin"}},
                       dir / "keyring-home");
    keyring_ = support::spawn({kKeyringDaemon, "--foreground", "--unlock", "--components=secrets"},
                              env_list(env), {.input = "throwaway-password"});
    keyring_ready_ = wait_for_name("org.freedesktop.secrets");
  }
  ~PrivateSession() { stop(keyring_); }
  const std::string& address() const { return address_; }
  bool keyring_ready() const { return keyring_ready_; }

 private:
  bool wait_for_name(const char* name) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr) return false;
    bool owned = false;
    for (int i = 0; i < 500 && !owned; ++i) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
          G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      if (reply != nullptr) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
        owned = has;
      }
      if (!owned) std::this_thread::sleep_for(10ms);
    }
    g_object_unref(bus);
    return owned;
  }

  support::PrivateBus bus_;
  pid_t keyring_ = -1;
  std::string address_;
  bool keyring_ready_ = false;
};

struct Series {
  const char* name;
  std::vector<long long> us;
};

double median_ms(std::vector<long long> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double m = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
  return m / 1000.0;
}

// The probe library: next to this program.
std::string probe_library(const fs::path& self) {
  return (self.parent_path() / "libbench_gui_probe.so").string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--bare") == 0) {
    int child_argc = 1;
    return run_bare(child_argc, argv);
  }
  const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path program = argc >= 3 ? fs::absolute(argv[2]) : self.parent_path() / "stallhand";
  const std::string probe = probe_library(self);
  if (access(program.c_str(), X_OK) != 0 || access(probe.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "needs %s and %s (build the stallhand and bench_gui_probe targets)\n",
                 program.c_str(), probe.c_str());
    return 2;
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) {
    std::fprintf(stderr, "no DISPLAY: run under xvfb-run -a\n");
    return 2;
  }

  char tmpl[] = "/tmp/startup-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 2;
  const fs::path root = tmpl;
  int status = 0;
  {
    PrivateSession session(root);
    if (session.address().empty()) {
      std::fprintf(stderr, "no private D-Bus session (dbus-daemon)\n");
      return 2;
    }
    Env base = {{"DISPLAY", display},
                {"PATH", "/usr/bin:/bin"},
                {"LANG", "C.UTF-8"},
                {"NO_AT_BRIDGE", "1"},
                {"DBUS_SESSION_BUS_ADDRESS", session.address()},
                {"LD_PRELOAD", probe}};
    if (const char* xauth = std::getenv("XAUTHORITY")) base["XAUTHORITY"] = xauth;

    Series bare_first{"bare WebKitGTK, fresh folders"}, bare_warm{"bare WebKitGTK, same folders"};
    Series first{"stallhand, first start"}, warm{"stallhand, warm start"};
    for (int i = 0; i < runs; ++i) {
      const fs::path run_dir = root / ("run-" + std::to_string(i));
      // Interleaved, so that a slow moment of the machine falls on every series alike.
      const Env bare_env = user_env(base, run_dir / "bare");
      const Env ours_env = user_env(base, run_dir / "ours");
      const std::vector<std::string> bare_argv = {self.string(), "--bare"};
      const std::vector<std::string> ours_argv = {program.string()};
      long long t;
      if ((t = measure(bare_argv, bare_env, bare_first.name)) > 0) bare_first.us.push_back(t);
      if ((t = measure(ours_argv, ours_env, first.name)) > 0) first.us.push_back(t);
      if ((t = measure(ours_argv, ours_env, warm.name)) > 0) warm.us.push_back(t);
      if ((t = measure(bare_argv, bare_env, bare_warm.name)) > 0) bare_warm.us.push_back(t);
      if (i == 0) {
        // The first start really was one: the database and the demo workspace are there now.
        const fs::path db = run_dir / "ours/.local/share/local.stallhand/assistant.sqlite3";
        if (!fs::exists(db)) std::fprintf(stderr, "  no database at %s\n", db.c_str());
      }
    }
    std::printf("process start -> first successful answer in the main window (%d runs, medians)\n",
                runs);
    std::printf("  keyring: %s\n", session.keyring_ready() ? "private gnome-keyring-daemon"
                                                           : "none on the private bus");
    for (const Series* s : {&bare_first, &bare_warm, &first, &warm}) {
      std::printf("  %-32s %8.1f ms  (%zu of %d answered)\n", s->name, median_ms(s->us),
                  s->us.size(), runs);
      if (s->us.size() != static_cast<std::size_t>(runs)) status = 1;
    }
    const double floor = median_ms(bare_warm.us);
    if (floor > 0) {
      std::printf("  first start / bare (same folders)  : %.2f\n", median_ms(first.us) / floor);
      std::printf("  warm start  / bare (same folders)  : %.2f\n", median_ms(warm.us) / floor);
    }
    if (median_ms(bare_first.us) > 0) {
      std::printf("  first start / bare (fresh folders) : %.2f\n",
                  median_ms(first.us) / median_ms(bare_first.us));
    }
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
