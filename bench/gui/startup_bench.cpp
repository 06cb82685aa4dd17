// Start-up benchmark, two tables in one run:
// - from the moment a process is started to the first request its main window gets answered
//   successfully, for the real program (stallhand, next to this benchmark) on a first start (a
//   fresh data folder: database created, demo workspace seeded) and on a warm start (the same
//   folder again), side by side with bare WebKitGTK doing the least the same way (a scheme serving
//   the same page, a reply handler, a document-start script);
// - from process start to the home page drawn for a seller who signed in before (the session in
//   the keyring, the demo-scale rental shops under live ids, the maker's backend faked on
//   loopback, so the program is the test build that takes the backend's address), side by side
//   with bare WebKitGTK loading a page that gets the same snapshot text in one script-message
//   reply and sets the markup the program drew, taken from a first, unmeasured start.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_gui_start [runs] [program]
//
// `program` measures another build of the program in the first table (an older one, say).
//
//   xvfb-run -a ... bench_gui_start --reloads COPIES [RELOADS [test-program]]
//   xvfb-run -a ... bench_gui_start --sends SIZES [ROUNDS [PASSES]]     (SIZES: 0,4 = D1 and C4)
//   xvfb-run -a ... bench_gui_start --saves SIZES [ROUNDS [PASSES]]
//   [STARTUP_BENCH_PAGE=chat|rental] [STARTUP_BENCH_LIVE=1] [STARTUP_BENCH_IDLE_BEHIND=1] xvfb-run -a ... bench_gui_start --idle COPIES SECONDS [ROUNDS] [test-program]
//   xvfb-run -a ... bench_gui_start --detached ROUNDS [COPIES [test-program]]
// only has a signed-in program with the C<COPIES> workspace (bench/workspace_scale.hpp) reload its
// demo-space home page RELOADS times, and prints per reload the time to drawn (and its parts), the
// longest GTK main-loop gap and the process's resident memory. `--idle` reloads three times, then
// leaves the page idle (on home, the demo space's two banners rotating) and starts beside it, on
// an X display of its own (Xvfb), a bare WebKitGTK window showing the same markup (on home,
// turning the banner strip's slides as the program drew them at the program's pace: the strip's
// turn is the page's design, so both sides pay for it); with both running, after a quiet 5 s,
// it reads the CPU all the processes of each side spend over ROUNDS (5) consecutive windows of
// SECONDS, the same wall time for both, and prints per round both sides (and the share of the
// program's own process, beside its web processes) and their ratio, then the medians, the ratio
// of the medians and the median of the rounds' ratios, with the machine's load at the start and
// at the end;
// with STARTUP_BENCH_LIVE set, the grown copies are live shops (the demo space keeps the program's
// own demo seeding), so the cloud backup goes over them; with STARTUP_BENCH_IDLE_BEHIND set, the
// bare window starts on the program's display, over it: the program's window is then a
// background window (not the active one). `--sends` has the page make a demo send
// and reload ROUNDS times at each size (D1, C4: one program after another, PASSES times), then as
// many reloads of the whole workspace after a send (after all the others: what a whole reload
// leaves to collect stays out of their timings), and prints the medians with where the time went
// and the ratios. `--detached` has a signed-in program (the demo workspace, or C<COPIES>) on its
// home page open a demo conversation in a window of its own ROUNDS times, from the request to the
// window's desk drawn, each round beside a start of the bare WebKitGTK window of the first table
// (the floor: process start to its first answer), and prints the medians and their ratio with the
// machine's load. `--saves` does what `--sends` does for a booking saved in the booking board's
// drawer: from the click to the notice drawn (the core's save, the reload's changes, the board's
// redraw and the drawer shown again), with the longest gap between the page's frames meanwhile.
//
// WEBKIT_DISABLE_COMPOSITING_MODE, when set, is passed on to the measured programs (WebKit then
// paints without its compositor). Under Xvfb, where OpenGL runs in software only, the program's
// own windows draw without it anyway; the bare windows keep WebKit's default.
//
// Every process runs under a private HOME and XDG_* folders in /tmp (a fresh one for each first
// start), on a private D-Bus session bus without service activation that carries a
// gnome-keyring-daemon of its own with a throwaway password: the user's own session, keyring and
// data are never touched. The probe library (first_answer_probe.cpp, preloaded into every
// measured process) asks the page and reports the time; a refused answer fails the run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/assets.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "fakes/fake_maker.hpp"
#include "../workspace_scale.hpp"
#include "../live_scale.hpp"
#include "../figure.hpp"
#include "window_bench.hpp"
#include "maker/product_auth/session.hpp"
#include "shell/libsecret.store.hpp"
#include "store/database.hpp"
#include "store/workspace.hpp"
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
std::string g_snapshot;  // the reply of the home floor; "null" for the first table's

using bench::finish_with_error;

void bare_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string body;
  std::string type = "text/html; charset=utf-8";
  if (std::strcmp(path, "/index.html") == 0) {
    body = g_page;
  } else {
    // The home floor's page uses the interface's style sheets and pictures.
    const assets::Asset* asset = assets::find(assets::embedded(), path);
    auto bytes = asset ? assets::decompress(*asset) : base::Result<std::string>(base::fail("missing"));
    if (!bytes.ok()) return finish_with_error(request);
    body = std::move(*bytes);
    type = std::string(asset->content_type);
  }
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, body.size());
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                      gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), g_snapshot.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// The floor: a window with a web view loading the page, a bridge that answers at once. No page
// request leaves the machine (pictures of the marketplace's CDN in the drawn markup fail, as
// they do in the program this is measured beside).
int run_bare(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", nullptr);
  webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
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

using bench::read_file;
using bench::tree_cpu_ms;

// `--bare`: the interface's own shell page. `--bare-home DIR`: DIR/page.html, answering
// DIR/snapshot.json.
int run_bare_mode(int argc, char** argv) {
  int child_argc = 1;
  if (std::strcmp(argv[1], "--bare") == 0) {
    auto page = assets::decompress(*assets::find(assets::embedded(), "/index.html"));
    if (!page.ok()) return 2;
    g_page = *page;
    g_snapshot = "null";
    return run_bare(child_argc, argv);
  }
  if (argc < 3) return 2;
  auto page = read_file(fs::path(argv[2]) / "page.html");
  auto snapshot = read_file(fs::path(argv[2]) / "snapshot.json");
  if (!page || !snapshot) return 2;
  g_page = std::move(*page);
  g_snapshot = std::move(*snapshot);
  return run_bare(child_argc, argv);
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


// ---- the signed-in home ----------------------------------------------------------------------

constexpr const char* kSeller = "bench-seller";

// What a seller who signed in before has on disk: the session (its token in the keyring on the
// bus this process was pointed at), a finished profile, and the demo-scale rental shops under live
// ids in the workspace. The program seeds its demo workspace beside them on the first start.
bool seed_signed_in(const fs::path& home, fakes::FakeMaker& fake,
                    const std::function<base::Status(store::Connection&)>& workspace) {
  const fs::path dir = home / ".local" / "share" / "local.stallhand";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  auto conn = store::open_database((dir / "assistant.sqlite3").string());
  if (!conn.ok()) return false;
  const base::json profile = {{"id", kSeller},
                              {"displayName", "林"},
                              {"phone", "13800138000"},
                              {"phoneVerified", true},
                              {"onboardingCompleted", true},
                              {"surveyCompleted", true},
                              {"merchantType", "数码 / 摄影租赁"},
                              {"discoverySource", "朋友推荐"}};
  fake.set_profile(kSeller, profile);
  product_auth::Session session{fake.issue_token(kSeller), kSeller,
                                base::now_ms() + 30LL * 86'400'000, profile};
  product_auth::SessionTokens tokens(std::make_shared<shell::LibsecretStore>());
  return tokens.store(session.token).ok() && product_auth::save_session(**conn, tokens, session).ok() &&
         workspace::switch_owner(**conn, kSeller, {}).ok() && workspace(**conn).ok();
}

// Reads lines from `fd` until `count` of them arrived, the writer closed, or `limit` passed (with
// no limit, until the writer closed: a process the probe waits for ends when the page is there or
// shows that it cannot be).
std::vector<std::string> read_lines(int fd, std::size_t count,
                                    std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  std::vector<std::string> lines;
  std::string pending;
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
  char buffer[65536];
  while (lines.size() < count) {
    int wait = -1;
    if (limit) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      wait = static_cast<int>(left.count());
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; lines.size() < count && (end = pending.find('\n')) != std::string::npos;) {
      lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  return lines;
}

// Waits until the seller's first cloud backup has settled at the fake (its sync cursor stood
// still for three seconds), three minutes at the most.
void settle_backup(fakes::FakeMaker& fake) {
  std::int64_t last = -1;
  for (int quiet = 0, waited = 0; quiet < 3 && waited < 180; ++waited) {
    std::this_thread::sleep_for(1s);
    const std::int64_t cursor = fake.sync_cursor(kSeller);
    quiet = cursor > 0 && cursor == last ? quiet + 1 : 0;
    last = cursor;
  }
}

// Waits until the program in `home` has finished its first backup pass over every record (the
// pass's mark is in its database) and pulled back what it uploaded (its cursor at the fake's
// `cursor`: the next pass reads its own uploads once more), ten minutes at the most: over a grown
// workspace of live shops the fake's cursor stands still long before that pass has settled each
// record locally.
void settle_first_pass(const fs::path& home, std::int64_t cursor) {
  const std::string path = (home / ".local" / "share" / "local.stallhand" / "assistant.sqlite3").string();
  for (int waited = 0; waited < 600; ++waited) {
    sqlite3* conn = nullptr;
    bool done = false;
    if (sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(conn, 1000);
      sqlite3_stmt* q = nullptr;
      if (sqlite3_prepare_v2(conn,
                             "SELECT (SELECT count(*) FROM user_sync_mark),"
                             " (SELECT coalesce(max(cursor),0) FROM user_sync_cursor)",
                             -1, &q, nullptr) == SQLITE_OK &&
          sqlite3_step(q) == SQLITE_ROW) {
        done = sqlite3_column_int64(q, 0) > 0 && sqlite3_column_int64(q, 1) >= cursor;
      }
      sqlite3_finalize(q);
    }
    sqlite3_close(conn);
    if (done) return;
    std::this_thread::sleep_for(1s);
  }
  std::fprintf(stderr, "the first backup pass did not finish in ten minutes\n");
}

// The first, unmeasured start of the signed-in program: it takes the page's snapshot text and the
// markup it drew, and runs until its first cloud backup of the live shops has settled at the fake
// (so the measured starts find a quiet backup, as a seller's daily start does). Answers the
// capture as {snapshot, markup}, or null with the reason printed.
base::json prime(const std::vector<std::string>& argv, Env env, fakes::FakeMaker& fake) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  env["STARTUP_BENCH_T0"] = std::to_string(now_ns());
  env["STARTUP_BENCH_CAPTURE"] = "1";
  pid_t pid = support::spawn(argv, env_list(env),
                             {.pass_fd = fds[1], .pass_as = kProbeFd, .show_errors = true});
  close(fds[1]);
  std::vector<std::string> lines = read_lines(fds[0], 2);
  close(fds[0]);
  base::json capture = nullptr;
  if (lines.size() == 2) capture = base::json::parse(lines[1], nullptr, false);
  if (!capture.is_object() || !capture["snapshot"].is_string() || !capture["markup"].is_string()) {
    std::fprintf(stderr, "  signed-in start: the home page was not drawn (%s)\n",
                 lines.empty() ? "no answer" : lines.back().substr(0, 200).c_str());
    stop(pid);
    return nullptr;
  }
  settle_backup(fake);
  stop(pid);
  return capture;
}

// The floor's page: the shell page's head (the same style sheets), the body the program drew, and
// one inline script that asks for the snapshot, reads it and sets the markup.
std::string floor_page(const base::json& capture) {
  std::string page = *assets::decompress(*assets::find(assets::embedded(), "/index.html"));
  std::string markup = base::json(capture["markup"].get<std::string>()).dump();
  bench::replace_all(markup, "<", "\\u003c");  // nothing in it can end the script element
  std::string body_class;  // the page's body classes, when the capture has them
  if (capture.contains("bodyClass")) {
    body_class = "    document.body.className = " + base::json(capture["bodyClass"].get<std::string>()).dump() + ";\n";
    bench::replace_all(body_class, "<", "\\u003c");
  }
  // The banner strip's slides as the program drew them: the bare window turns them at the
  // program's pace (5 s, the pace when the maker's answer names none), so that the strip's
  // turning, which is the home page's design, costs the same on both sides.
  std::string turning;
  if (capture.contains("slides") && capture["slides"].is_array() && capture["slides"].size() > 1) {
    std::string slides = capture["slides"].dump();
    bench::replace_all(slides, "<", "\\u003c");
    turning =
        "  const slides = " + slides + ";\n"
        "  let at = 0;\n"
        "  setInterval(() => {\n"
        "    const slot = document.querySelector('[data-marketing-slot]');\n"
        "    if (!slot) return;\n"
        "    at = (at + 1) % slides.length;\n"
        "    slot.innerHTML = slides[at];\n"
        "  }, 5000);\n";
  }
  const std::string script =
      "<script>(() => {\n"
      "  const markup = " + markup + ";\n" + turning +
      "  window.webkit.messageHandlers.bare.postMessage('snapshot').then((text) => {\n"
      "    const snapshot = JSON.parse(text);\n"
      "    document.getElementById('app').innerHTML = markup;\n"
      + body_class +
      "    document.body.dataset.shops = String(snapshot.accounts.length);\n"
      "  });\n"
      "})();</script>";
  bench::replace_all(page, "<script type=\"module\" src=\"roof/app.js\"></script>", script);
  return page;
}

bool home_table(const fs::path& self, const fs::path& test_program, const fs::path& root, Env base, int runs) {
  Series bare_home{"bare WebKitGTK, prebuilt markup"}, drawn{"signed-in start to home drawn"};
  fakes::FakeMaker fake;
  const fs::path home = root / "seller";
  const Env env = user_env(base, home);
  if (!seed_signed_in(home, fake, [](store::Connection& c) { return bench::put_live_scale(c, base::now_ms()); })) {
    std::fprintf(stderr, "  could not seed the signed-in seller\n");
    return false;
  }
  const std::vector<std::string> ours = {test_program.string(), "--maker-base-url=" + fake.base_url()};
  Env home_env = env;
  home_env["STARTUP_BENCH_UNTIL"] = "home";
  base::json capture = prime(ours, home_env, fake);
  if (capture.is_null()) return false;
  const fs::path floor_dir = root / "floor";
  fs::create_directories(floor_dir);
  std::ofstream(floor_dir / "page.html", std::ios::binary) << floor_page(capture);
  std::ofstream(floor_dir / "snapshot.json", std::ios::binary) << capture["snapshot"].get<std::string>();
  Env bare_env = user_env(base, root / "floor-home");
  bare_env["STARTUP_BENCH_UNTIL"] = "home";
  const std::vector<std::string> bare = {self.string(), "--bare-home", floor_dir.string()};
  long long t;
  for (int i = 0; i < runs; ++i) {
    if ((t = measure(bare, bare_env, bare_home.name)) > 0) bare_home.us.push_back(t);
    if ((t = measure(ours, home_env, drawn.name)) > 0) drawn.us.push_back(t);
  }
  std::printf("process start -> home page drawn, signed in, demo-scale shops (%d runs, medians)\n", runs);
  std::printf("  snapshot %.1f MiB, drawn markup %.1f KiB\n",
              capture["snapshot"].get<std::string>().size() / 1048576.0,
              capture["markup"].get<std::string>().size() / 1024.0);
  for (const Series* s : {&bare_home, &drawn}) {
    std::printf("  %-32s %8.1f ms  (%zu of %d drawn)\n", s->name, median_ms(s->us), s->us.size(), runs);
  }
  if (median_ms(bare_home.us) > 0) {
    std::printf("  signed-in home / bare             : %.2f\n", median_ms(drawn.us) / median_ms(bare_home.us));
  }
  bench::figure("signed-in start to home drawn / bare window with the same markup",
                bench::times(median_ms(drawn.us), median_ms(bare_home.us)), "1.5x");
  return drawn.us.size() == static_cast<std::size_t>(runs) && bare_home.us.size() == static_cast<std::size_t>(runs);
}

// ---- reloads at the grown sizes -------------------------------------------------------------

// Whether the process `pid` is still running (not ended, nor waiting to be reaped).
bool running(pid_t pid) {
  auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat ? stat->rfind(')') : std::string::npos;
  return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
}

// An X display of its own for the bare window of `--idle` (Xvfb, local connections only); its
// name, ":N", or empty when it could not start. Two windows on one display without a window
// manager lie one on the other, and only the one under the pointer has the focus: WebKit keeps
// what an active window drew, but drops it two seconds after an inactive one paints, and without
// compositing the next change then repaints the whole window. Side by side on one display, the
// program under the bare window so paid for a whole-window repaint at most turns of the home
// strip. Each alone on its display, both are the active window, as the one a seller looks at is.
std::string start_own_display(pid_t& server) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  server = support::spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(kProbeFd), "-screen", "0", "1920x1080x24",
                           "-nolisten", "tcp"},
                          {"PATH=/usr/bin:/bin"}, {.pass_fd = fds[1], .pass_as = kProbeFd});
  close(fds[1]);
  std::vector<std::string> lines = read_lines(fds[0], 1, 30s);
  close(fds[0]);
  if (server < 0 || lines.size() != 1 || lines[0].empty() ||
      std::strspn(lines[0].c_str(), "0123456789") != lines[0].size()) {
    if (server >= 0) stop(server);
    return "";
  }
  return ":" + lines[0];
}

// Beside the program's idle page: a bare WebKitGTK window showing the markup it drew, with no
// script of the interface running, on `display` (empty: the program's own display, over the
// program's window). Answers its process once its page has the markup, or -1.
pid_t start_bare_idle(const fs::path& self, const fs::path& root, const Env& base, const base::json& drawn,
                      const std::string& display) {
  const fs::path floor_dir = root / "idle-floor";
  fs::create_directories(floor_dir);
  std::ofstream(floor_dir / "page.html", std::ios::binary) << floor_page(drawn);
  std::ofstream(floor_dir / "snapshot.json", std::ios::binary) << R"({"accounts":[]})";
  Env env = user_env(base, root / "idle-floor-home");
  if (!display.empty()) {
    env["DISPLAY"] = display;
    env.erase("XAUTHORITY");
  }
  // Drawn once its script has had the answer.
  env["STARTUP_BENCH_CAPTURE"] = "1";
  env["STARTUP_BENCH_T0"] = std::to_string(now_ns());
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = support::spawn({self.string(), "--bare-home", floor_dir.string()}, env_list(env),
                             {.pass_fd = fds[1], .pass_as = kProbeFd, .show_errors = true});
  close(fds[1]);
  std::vector<std::string> lines = read_lines(fds[0], 2, 60s);
  close(fds[0]);
  if (lines.size() != 2) {
    stop(pid);
    return -1;
  }
  return pid;
}

// "a / b" with two decimals, or "-" when b is none.
std::string ratio_text(double a, double b) {
  if (b <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a / b);
  return text;
}

// One idle window: the CPU each side's processes spent over the same wall time, and the share of
// the program's own process (its core and window; the rest is its web processes').
struct IdleRound {
  double program_ms = -1;
  double own_ms = -1;
  double bare_ms = -1;
};

// The CPU milliseconds `pid` alone has used so far (its threads, not its child processes).
double own_cpu_ms(pid_t pid) {
  long long ticks = 0;
  long parent = 0;
  if (!bench::proc_times(std::to_string(pid), ticks, parent)) return 0;
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The program and the bare window, both running, idle side by side: after a quiet 5 s, `rounds`
// consecutive windows of `seconds`, each read from both process trees at its start and its end
// (which side is read first alternates), so that whatever the machine does meanwhile falls on
// both alike. Each round is printed as it ends; a round in which either side ended stops them.
std::vector<IdleRound> idle_rounds(pid_t program, pid_t bare, int seconds, int rounds) {
  std::vector<IdleRound> out;
  std::this_thread::sleep_for(5s);
  for (int i = 0; i < rounds; ++i) {
    const bool bare_first = i % 2 == 1;
    IdleRound round;
    const auto read_both = [&](IdleRound& at) {
      if (bare_first) at.bare_ms = tree_cpu_ms(bare);
      at.own_ms = own_cpu_ms(program);
      at.program_ms = tree_cpu_ms(program);
      if (!bare_first) at.bare_ms = tree_cpu_ms(bare);
    };
    IdleRound start;
    read_both(start);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    if (!running(program) || !running(bare)) {
      std::printf("  %5d  %s ended during the round\n", i + 1, running(program) ? "the bare window" : "the program");
      break;
    }
    read_both(round);
    round.program_ms -= start.program_ms;
    round.own_ms -= start.own_ms;
    round.bare_ms -= start.bare_ms;
    std::printf("  %5d  %10.0f  %15.0f  %14.0f  %5s\n", i + 1, round.program_ms, round.own_ms, round.bare_ms,
                ratio_text(round.program_ms, round.bare_ms).c_str());
    std::fflush(stdout);
    out.push_back(round);
  }
  return out;
}

// A signed-in seller's program (the test build at `program`) on a C<copies> workspace
// (bench/workspace_scale.hpp) in the private folders `home`, its probe told `probe_env`; `fake`
// is its maker's backend. Answers the running process and the first `expected` lines of its probe
// (fewer when it ended or stalled first), or a pid of -1 when the workspace could not be seeded.
struct Grown {
  pid_t pid = -1;
  std::vector<std::string> lines;
};

Grown run_grown(const fs::path& program, const fs::path& home, const Env& base, fakes::FakeMaker& fake, int copies,
                const Env& probe_env, std::size_t expected) {
  Env env = user_env(base, home);
  // The first copy's demo records are the program's own demo seeding, on its first start.
  const bool live = probe_env.contains("STARTUP_BENCH_LIVE");
  if (!seed_signed_in(home, fake, [copies, live](store::Connection& c) {
        return bench::put_grown_workspace(c, copies, base::now_ms(), false, live);
      })) {
    std::fprintf(stderr, "could not seed the grown workspace\n");
    return {};
  }
  env.insert(probe_env.begin(), probe_env.end());
  env["STARTUP_BENCH_UNTIL"] = "home";
  env["STARTUP_BENCH_T0"] = std::to_string(now_ns());
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  Grown out;
  out.pid = support::spawn({program.string(), "--maker-base-url=" + fake.base_url()}, env_list(env),
                           {.pass_fd = fds[1], .pass_as = kProbeFd, .show_errors = true});
  close(fds[1]);
  out.lines = read_lines(fds[0], expected);
  close(fds[0]);
  return out;
}

std::string load_average();
double median(std::vector<double> v);

// A signed-in seller whose workspace is C<copies>; the page reloads `reloads` times from its home
// page in the demo space (see the probe). Prints each reload's time to drawn, the longest
// main-loop gap during it and the process's memory after it.
// With `idle_seconds`, the program then stays on its page, a bare window showing the same markup
// starts beside it, and the CPU each spends (all its processes) over `idle_rounds` consecutive
// windows of that time is printed round by round, with the medians and their ratio.
int reload_table(const fs::path& self, const fs::path& program, const fs::path& root, Env base, int copies,
                 int reloads, int idle_seconds, int idle_rounds_wanted) {
  fakes::FakeMaker fake;
  Env probe_env = {{"STARTUP_BENCH_RELOADS", std::to_string(reloads)}};
  if (idle_seconds > 0) probe_env["STARTUP_BENCH_STAY"] = "1";
  if (const char* page = std::getenv("STARTUP_BENCH_PAGE")) probe_env["STARTUP_BENCH_PAGE"] = page;
  // The grown copies as live shops: the page stays in the demo space, the backup covers them.
  if (const char* live = std::getenv("STARTUP_BENCH_LIVE"); live && *live) probe_env["STARTUP_BENCH_LIVE"] = "1";
  const std::size_t expected = static_cast<std::size_t>(reloads) + (idle_seconds > 0 ? 3 : 2);
  Grown grown = run_grown(program, root / "grown", base, fake, copies, probe_env, expected);
  if (grown.pid < 0) return 1;
  pid_t& pid = grown.pid;
  std::vector<std::string>& lines = grown.lines;
  std::optional<base::json> markup;  // {markup, bodyClass}
  if (idle_seconds > 0 && lines.size() == expected) {
    const base::json text = base::json::parse(lines[lines.size() - 2], nullptr, false);
    if (text.is_string()) {
      base::json drawn = base::json::parse(text.get<std::string>(), nullptr, false);
      if (drawn.is_object() && drawn["markup"].is_string()) markup = std::move(drawn);
    }
    lines.erase(lines.end() - 2);
  }
  if (!markup) stop(pid);
  std::printf("C%d: %s\n  reload  to drawn ms  answered ms  redraw alone ms  longest main-loop gap ms  RSS MB\n",
              copies, program.c_str());
  for (const std::string& line : lines) {
    int i = 0;
    double drawn = 0, answered = 0, redraw = 0, gap = 0;
    long rss = 0;
    if (std::sscanf(line.c_str(), "reload %d %lf %lf %lf %lf %ld", &i, &drawn, &answered, &redraw, &gap, &rss) == 6) {
      std::printf("  %6d  %11.1f  %11.1f  %15.1f  %24.1f  %6.1f\n", i, drawn, answered, redraw, gap, rss / 1024.0);
    } else if (line != "done") {
      std::printf("  (%s)\n", line.c_str());
    }
  }
  std::fflush(stdout);
  if (idle_seconds == 0) return 0;
  if (!markup) {
    std::printf("  idle: the program did not stay on its page\n");
    return 1;
  }
  // Live shops: their first backup goes first, as a seller's daily start finds it done.
  if (probe_env.contains("STARTUP_BENCH_LIVE")) {
    settle_backup(fake);
    settle_first_pass(root / "grown", fake.sync_cursor(kSeller));
  }
  // STARTUP_BENCH_IDLE_BEHIND=1: the bare window on the program's display, over the program's
  // window, which is then the inactive one behind the window the seller looks at (see
  // start_own_display); it measures the program in a background window.
  const char* behind_env = std::getenv("STARTUP_BENCH_IDLE_BEHIND");
  const bool behind = behind_env && *behind_env;
  pid_t display_server = -1;
  const std::string display = behind ? "" : start_own_display(display_server);
  if (!behind && display.empty()) {
    stop(pid);
    std::printf("  idle: no display of its own for the bare window (Xvfb)\n");
    return 1;
  }
  pid_t bare = start_bare_idle(self, root, base, *markup, display);
  if (bare < 0) {
    stop(pid);
    stop(display_server);
    std::printf("  idle: the bare window did not draw the markup\n");
    return 1;
  }
  const char* page = std::getenv("STARTUP_BENCH_PAGE");
  const char* shown = page && *page ? page : "home";
  const std::string load_before = load_average();
  std::printf("  idle %s%s, CPU over %d s (every process), both side by side, %d rounds (load %s):\n"
              "  round  program ms  its own process  bare window ms  ratio\n",
              shown, behind ? " in a background window" : "", idle_seconds, idle_rounds_wanted, load_before.c_str());
  std::fflush(stdout);
  const std::vector<IdleRound> rounds = idle_rounds(pid, bare, idle_seconds, idle_rounds_wanted);
  const std::string load_after = load_average();
  stop(bare);
  stop(display_server);
  stop(pid);
  std::vector<double> ours, own, theirs, ratios;
  for (const IdleRound& r : rounds) {
    ours.push_back(r.program_ms);
    own.push_back(r.own_ms);
    theirs.push_back(r.bare_ms);
    if (r.bare_ms > 0) ratios.push_back(r.program_ms / r.bare_ms);
  }
  const double ours_median = median(ours), theirs_median = median(theirs);
  std::printf("  idle %s%s, CPU over %d s, medians of %zu rounds: program %.0f ms (its own process %.0f ms),"
              " bare window %.0f ms,"
              " ratio of medians %s, median ratio %s (load %s at start, %s at end)\n",
              shown, behind ? " in a background window" : "", idle_seconds, rounds.size(), ours_median, median(own),
              theirs_median,
              ratio_text(ours_median, theirs_median).c_str(),
              ratios.empty() ? "-" : ratio_text(median(ratios), 1).c_str(), load_before.c_str(), load_after.c_str());
  bench::figure(std::string("idle ") + shown + (behind ? " in a background window" : "") +
                    " / bare window with the same markup, CPU a round of " +
                    std::to_string(idle_seconds) + " s",
                bench::times(ours_median, theirs_median), "1.5x");
  return rounds.size() == static_cast<std::size_t>(idle_rounds_wanted) ? 0 : 1;
}

// ---- a reload after a change ---------------------------------------------------------------

std::string load_average() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

// The columns of a probe's "send" line after its number.
constexpr const char* kSendColumns[] = {
    "after a send: drawn", "  its answer", "  patch",       "  redraw", "whole: drawn", "  its answer",
    "  take",              "  redraw",     "redraw alone", "main-loop gap", "RSS MB",
};
// The columns of a probe's "save" line after its number.
constexpr const char* kSaveColumns[] = {
    "save: click to drawn", "  to its reload's answer", "  answer to drawn", "longest frame gap", "drawer opening before",
    "main-loop gap",        "RSS MB",
};

// What the probe times, round after round, at each size: the demo send and the reload after it,
// or a booking saved in the board's drawer.
struct RoundsMode {
  const char* env;     // the probe's setting
  const char* prefix;  // its lines' first word, with the space after it
  const char* title;
  std::span<const char* const> columns;
  bool whole_beside;   // the fifth column is a whole reload, set beside the first
  const char* figure;  // the table of figures' name for the first column's ratio
};

constexpr RoundsMode kSendRounds{"STARTUP_BENCH_SEND", "send ",
                                 "a demo send, then reload() to drawn on the demo space's home page", kSendColumns, true,
                                 "reload after one change (a send)"};
constexpr RoundsMode kSaveRounds{"STARTUP_BENCH_SAVE", "save ",
                                 "a booking saved in the board's drawer, from the click to the notice drawn", kSaveColumns,
                                 false, "booking save, click to the board redrawn"};

// For each workspace size of `sizes` (C<copies>, 0 the demo alone), `passes` times one after
// another (D1, C4, D1, C4, ...), a signed-in program in the demo space runs the probe's rounds of
// `mode`, `rounds` times: a demo send and the reload after it (then as many sends each with a
// reload of the whole workspace, the held snapshot dropped), or a booking saved on the board.
// Prints the medians per size, the ratios of the first column to that of the first size (and of
// the whole reload to it), and the machine's load.
int round_table(const RoundsMode& mode, const fs::path& program, const fs::path& root, const Env& base,
                const std::vector<int>& sizes, int rounds, int passes) {
  const std::size_t values = mode.columns.size();
  std::map<int, std::vector<std::vector<double>>> samples;  // size -> one row per reload
  std::map<int, std::vector<double>> first_load;           // size -> start to home drawn, ms
  const std::string load_before = load_average();
  for (int pass = 0; pass < passes; ++pass) {
    for (int copies : sizes) {
      fakes::FakeMaker fake;
      const fs::path home = root / ("send-" + std::to_string(copies) + "-" + std::to_string(pass));
      Grown grown = run_grown(program, home, base, fake, copies,
                              {{"STARTUP_BENCH_RELOADS", std::to_string(rounds)}, {mode.env, "1"}},
                              static_cast<std::size_t>(rounds) + 2);
      if (grown.pid < 0) return 1;
      stop(grown.pid);
      for (const std::string& line : grown.lines) {
        std::vector<double> row;
        const char* at = line.c_str();
        const std::size_t prefix = std::strlen(mode.prefix);
        if (std::strncmp(at, mode.prefix, prefix) != 0) {
          if (line != "done" && !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            first_load[copies].push_back(std::atof(at) / 1000.0);
          } else if (line != "done") {
            std::printf("  C%d: (%s)\n", copies, line.c_str());
          }
          continue;
        }
        at += prefix;
        char* end = nullptr;
        std::strtol(at, &end, 10);  // the round's number
        for (at = end; row.size() < values; at = end) {
          const double v = std::strtod(at, &end);
          if (end == at) break;
          row.push_back(v);
        }
        if (row.size() == values) {
          row.back() /= 1024.0;  // RSS in MB
          samples[copies].push_back(std::move(row));
        }
      }
    }
  }
  std::printf("%s (%d rounds x %d passes, medians, ms)\n  load before %s, after %s\n  %-24s", mode.title, rounds,
              passes, load_before.c_str(), load_average().c_str(), "");
  for (int copies : sizes) std::printf("  %9s", copies == 0 ? "D1" : ("C" + std::to_string(copies)).c_str());
  std::printf("\n  %-24s", "start to home drawn");
  for (int copies : sizes) std::printf("  %9.1f", median(first_load[copies]));
  std::printf("\n");
  std::map<int, std::vector<double>> medians;
  for (std::size_t c = 0; c < values; ++c) {
    std::printf("  %-24s", mode.columns[c]);
    for (int copies : sizes) {
      std::vector<double> column;
      for (const auto& row : samples[copies]) column.push_back(row[c]);
      medians[copies].push_back(median(column));
      std::printf("  %9.1f", medians[copies].back());
    }
    std::printf("\n");
  }
  const int first = sizes.front();
  for (int copies : sizes) {
    if (samples[copies].empty() || medians[first][0] <= 0 || medians[copies][0] <= 0) {
      std::printf("  C%d: no reload measured\n", copies);
      continue;
    }
    const std::string size = copies == 0 ? "D1" : "C" + std::to_string(copies);
    std::printf("  %s: / %s %.2f", size.c_str(), first == 0 ? "D1" : "the first size", medians[copies][0] / medians[first][0]);
    if (mode.whole_beside) std::printf("; whole / after a send %.1f", medians[copies][4] / medians[copies][0]);
    std::printf(" (%zu rounds)\n", samples[copies].size());
    if (copies != first) {
      bench::figure(std::string(mode.figure) + ", " + size + " / " + (first == 0 ? "D1" : "the first size"),
                    bench::times(medians[copies][0], medians[first][0]), "1.5x");
    }
    if (!mode.whole_beside && copies == sizes.back()) {
      bench::figure(std::string(mode.figure) + ", longest frame gap at " + size, bench::ms(medians[copies][3]),
                    "100 ms");
    }
  }
  std::fflush(stdout);
  for (int copies : sizes) {
    if (samples[copies].size() != static_cast<std::size_t>(rounds * passes)) return 1;
  }
  return 0;
}

// ---- a conversation's own window --------------------------------------------------------------

// A signed-in program on its home page in the demo space (with the demo workspace, or C<copies>)
// opens a demo conversation in a window of its own `rounds` times; each round follows a warm start
// of the bare window (process start to first answer), so a slow moment of the machine falls on
// both alike. Prints the medians and the ratio of the window's request to desk drawn to the bare
// start.
int detached_table(const fs::path& self, const fs::path& program, const fs::path& root, const Env& base, int rounds,
                   int copies) {
  fakes::FakeMaker fake;
  const fs::path home = root / "detached";
  Env env = user_env(base, home);
  if (!seed_signed_in(home, fake, [copies](store::Connection& c) {
        return copies > 0 ? bench::put_grown_workspace(c, copies, base::now_ms(), false, false) : base::ok();
      })) {
    std::fprintf(stderr, "could not seed the signed-in seller\n");
    return 1;
  }
  const fs::path fifo = root / "detached-rounds";
  if (mkfifo(fifo.c_str(), 0600) != 0) return 1;
  // Open for writing and reading both, so that neither end waits for the other to appear.
  const int rounds_fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (rounds_fd < 0) return 1;
  env["STARTUP_BENCH_UNTIL"] = "home";
  env["STARTUP_BENCH_DETACH"] = fifo.string();
  env["STARTUP_BENCH_T0"] = std::to_string(now_ns());
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 1;
  pid_t pid = support::spawn({program.string(), "--maker-base-url=" + fake.base_url()}, env_list(env),
                             {.pass_fd = fds[1], .pass_as = kProbeFd, .show_errors = true});
  close(fds[1]);
  const std::string load_before = load_average();
  std::vector<std::string> start = read_lines(fds[0], 2, 300s);  // home drawn, then ready
  if (start.size() != 2 || start[1] != "ready") {
    std::fprintf(stderr, "  the program did not get to its home page (%s)\n",
                 start.empty() ? "no answer" : start.back().substr(0, 300).c_str());
    stop(pid);
    close(rounds_fd);
    close(fds[0]);
    return 1;
  }
  const Env bare_env = user_env(base, root / "detached-bare");
  const std::vector<std::string> bare_argv = {self.string(), "--bare"};
  (void)measure(bare_argv, bare_env, "bare WebKitGTK, first start");  // its folders made
  Series bare{"bare WebKitGTK, start"}, answered{"window_open answered"}, page{"  its page starts"},
      parsed{"  its modules in"}, drawn{"request to desk drawn"};
  for (int i = 0; i < rounds; ++i) {
    long long t;
    if ((t = measure(bare_argv, bare_env, bare.name)) > 0) bare.us.push_back(t);
    if (write(rounds_fd, "\n", 1) != 1) break;
    std::vector<std::string> line = read_lines(fds[0], 1, 300s);
    double answered_ms = 0, drawn_ms = 0, page_ms = 0, parsed_ms = 0;
    int round = 0;
    if (line.size() != 1 || std::sscanf(line[0].c_str(), "detached %d %lf %lf %lf %lf", &round, &answered_ms,
                                        &drawn_ms, &page_ms, &parsed_ms) != 5) {
      std::fprintf(stderr, "  round %d: %s\n", i + 1, line.empty() ? "no answer" : line[0].substr(0, 300).c_str());
      break;
    }
    answered.us.push_back(static_cast<long long>(answered_ms * 1000));
    page.us.push_back(static_cast<long long>(page_ms * 1000));
    parsed.us.push_back(static_cast<long long>(parsed_ms * 1000));
    drawn.us.push_back(static_cast<long long>(drawn_ms * 1000));
  }
  close(rounds_fd);  // the end of the rounds ends the program
  close(fds[0]);
  stop(pid);
  std::printf("a demo conversation in a window of its own, %s (%d rounds, medians)\n  load before %s, after %s\n",
              copies > 0 ? ("C" + std::to_string(copies)).c_str() : "D1", rounds, load_before.c_str(),
              load_average().c_str());
  for (const Series* series : {&bare, &answered, &page, &parsed, &drawn}) {
    std::printf("  %-32s %8.1f ms  (%zu of %d)\n", series->name, median_ms(series->us), series->us.size(), rounds);
  }
  if (median_ms(bare.us) > 0) {
    std::printf("  request to desk drawn / bare start : %.2f\n", median_ms(drawn.us) / median_ms(bare.us));
  }
  bench::figure(std::string("a conversation's own window, request to desk drawn / bare window's start, ") +
                    (copies > 0 ? "C" + std::to_string(copies) : "D1"),
                bench::times(median_ms(drawn.us), median_ms(bare.us)), "1.5x");
  std::fflush(stdout);
  return drawn.us.size() == static_cast<std::size_t>(rounds) && bare.us.size() == static_cast<std::size_t>(rounds) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strncmp(argv[1], "--bare", 6) == 0) return run_bare_mode(argc, argv);
  // --reloads COPIES [RELOADS [PROGRAM]]: the reload table only (PROGRAM: another build's test
  // program, to compare).
  // --idle COPIES SECONDS [ROUNDS] [PROGRAM]: three reloads, then the idle page's CPU over ROUNDS
  // (5) consecutive windows of SECONDS, side by side with a bare window running at the same time.
  // --sends SIZES [ROUNDS [PASSES]]: a demo send and the reload after it, at each size of the
  // comma-separated SIZES (0: the demo alone), beside the whole reload.
  // --detached ROUNDS [COPIES [PROGRAM]]: a conversation's own window, request to desk drawn,
  // beside the bare window's start (PROGRAM: another build's test program, to compare).
  // --saves SIZES [ROUNDS [PASSES]]: a booking saved in the board's drawer, at each size.
  const bool detached_mode = argc >= 3 && std::strcmp(argv[1], "--detached") == 0;
  const bool save_mode = argc >= 3 && std::strcmp(argv[1], "--saves") == 0;
  const bool send_mode = save_mode || (argc >= 3 && std::strcmp(argv[1], "--sends") == 0);
  const bool idle_mode = argc >= 4 && std::strcmp(argv[1], "--idle") == 0;
  const bool reload_mode =
      detached_mode || send_mode || idle_mode || (argc >= 3 && std::strcmp(argv[1], "--reloads") == 0);
  const int idle_seconds = idle_mode ? std::atoi(argv[3]) : 0;
  const int runs = argc >= 2 && !reload_mode ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path program = argc >= 3 && !reload_mode ? fs::absolute(argv[2]) : fs::path(STARTUP_BENCH_PROGRAM);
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
    if (const char* mode = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE")) base["WEBKIT_DISABLE_COMPOSITING_MODE"] = mode;
    if (detached_mode) {
      setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);
      const fs::path test_program = argc >= 5 ? fs::absolute(argv[4]) : fs::path(STARTUP_BENCH_TEST_PROGRAM);
      status = detached_table(self, test_program, root, base, std::max(1, std::atoi(argv[2])),
                              argc >= 4 ? std::atoi(argv[3]) : 0);
      std::error_code ec;
      fs::remove_all(root, ec);
      return status;
    }
    if (send_mode) {
      std::vector<int> sizes;
      for (const char* at = argv[2]; *at != '\0';) {
        char* end = nullptr;
        sizes.push_back(static_cast<int>(std::strtol(at, &end, 10)));
        if (end == at) return 2;
        at = *end == ',' ? end + 1 : end;
      }
      setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);
      status = round_table(save_mode ? kSaveRounds : kSendRounds, STARTUP_BENCH_TEST_PROGRAM, root, base, sizes,
                           argc >= 4 ? std::atoi(argv[3]) : 5, argc >= 5 ? std::atoi(argv[4]) : 2);
      std::error_code ec;
      fs::remove_all(root, ec);
      return status;
    }
    if (reload_mode) {
      // --idle COPIES SECONDS [ROUNDS] [PROGRAM]: a number after SECONDS is the rounds.
      const bool idle_rounds_given =
          idle_mode && argc >= 5 && argv[4][0] != '\0' && std::strspn(argv[4], "0123456789") == std::strlen(argv[4]);
      const int idle_rounds = idle_rounds_given ? std::max(1, std::atoi(argv[4])) : 5;
      const int program_at = idle_rounds_given ? 5 : 4;
      const fs::path test_program =
          argc > program_at ? fs::absolute(argv[program_at]) : fs::path(STARTUP_BENCH_TEST_PROGRAM);
      const int reloads = idle_mode ? 3 : argc >= 4 ? std::atoi(argv[3]) : 20;
      setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);
      status = reload_table(self, test_program, root, base, std::atoi(argv[2]), reloads, idle_seconds, idle_rounds);
      std::error_code ec;
      fs::remove_all(root, ec);
      return status;
    }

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
    bench::figure("first start to its first answer / bare window (fresh folders)",
                  bench::times(median_ms(first.us), median_ms(bare_first.us)), "1.0x");
    bench::figure("warm start to its first answer / bare window (same folders)",
                  bench::times(median_ms(warm.us), floor), "1.0x");
    std::fflush(stdout);

    // The signed-in table needs the test build (it takes the fake backend's address) and the keyring.
    const fs::path test_program = STARTUP_BENCH_TEST_PROGRAM;
    if (access(test_program.c_str(), X_OK) != 0 || !session.keyring_ready()) {
      std::fprintf(stderr, "signed-in home: needs %s and a keyring\n", test_program.c_str());
      status = 1;
    } else {
      setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);  // the seller's token goes there
      if (!home_table(self, test_program, root, base, runs)) status = 1;
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
