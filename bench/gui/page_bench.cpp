// Page benchmark in the shell's own window (shell::GtkShell): the interface this build embedded,
// served from its asset table, through the shell's page bridge (an answer of 256 KiB or more
// travels as a ticket whose text the page's bridge fetches, unpacks and parses), answered on a
// worker by this program: a signed-in product user, the snapshot text of a file, no banner from
// the maker, no update, every other action {"ok":true}. Three tables:
// - reload() on the home page and on the chat desk, from the call to the next frame drawn, split
//   into the answer's arrival (for a ticket: its fetch and unpacking too), the JSON.parse of its
//   text and what the page does with the data until it is drawn;
// - one trade-state chip click on the chat desk, from the click to the next frame drawn;
// - idle CPU of the whole window (this process and the WebKit processes it started) over a span
//   of wall time on the demo home page with its two rotating banners, the chat desk and the rental
//   board, side by side with a bare window that loads the same style sheets and component bundle
//   and shows the markup the interface drew, taken from an unmeasured first run.
//
//   node bench/web/scale-snapshot.mjs DIR     (writes DIR/demo.json, DIR/c1.json, DIR/c4.json)
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_gui_page DIR [rounds] [idle seconds]
//
// Every window runs under a private HOME and XDG_* folders in /tmp; nothing leaves the machine
// (the web context's proxy points at a closed local port).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/assets.hpp"
#include "base/json.hpp"
#include "base/json_written.hpp"
#include "base/runtime.hpp"
#include "../live_scale.hpp"
#include "shell/gtk.shell.hpp"
#include "shell/webkit.hooks.hpp"
#include "support/processes.hpp"
#include "window_bench.hpp"

namespace {

namespace fs = std::filesystem;

using bench::read_file;
using bench::tree_cpu_ms;

// ---- the window ------------------------------------------------------------------------------

struct Window {
  std::string page;           // the shell page served as /index.html
  std::string snapshot;       // the snapshot answer's text
  std::string markup_out;     // where a driver's "ready" markup is written, if anywhere
  int idle_seconds = 0;       // > 0: measure idle CPU after "ready"
  double cpu_start = 0;
};

Window g_window;

platform::SchemeResponse not_found() {
  platform::SchemeResponse response;
  response.status = 404;
  response.reason = "Not Found";
  response.content_type = "text/plain; charset=utf-8";
  return response;
}

platform::SchemeResponse serve(std::string_view, std::string_view path) {
  platform::SchemeResponse response;
  response.content_type = "text/html; charset=utf-8";
  if (path == "/index.html") {
    response.body = g_window.page;
  } else if (const char* dir = std::getenv("PAGE_BENCH_PUBLIC"); dir != nullptr && *dir) {
    // Another version of the interface, from its folder (an older checkout, say).
    const std::string name(path);
    auto file = name.find("..") == std::string::npos ? read_file(fs::path(dir) / name.substr(1)) : std::nullopt;
    if (!file) return not_found();
    response.body = std::move(*file);
    const std::string ext = fs::path(name).extension().string();
    response.content_type = ext == ".js" || ext == ".mjs" ? "text/javascript"
                            : ext == ".css"               ? "text/css"
                            : ext == ".png"               ? "image/png"
                            : ext == ".svg"               ? "image/svg+xml"
                                                          : "application/octet-stream";
  } else {
    const assets::Asset* asset = assets::find(assets::embedded(), path);
    auto bytes = asset ? assets::decompress(*asset) : base::Result<std::string>(base::fail("missing"));
    if (!bytes.ok()) return not_found();
    response.body = std::move(*bytes);
    response.content_type = std::string(asset->content_type);
  }
  return response;
}

// What the core would answer, as JSON text.
std::string answer_of(const std::string& action) {
  if (action == "window_context") return "null";
  if (action == "snapshot") return g_window.snapshot;
  if (action == "app_auth_status") {
    const long long expires = (std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch()) +
                               std::chrono::hours(24 * 30)).count();
    return base::json{{"connected", true},
                      {"session", {{"expiresAt", expires}}},
                      {"user", {{"id", "bench-user"}, {"displayName", "栗子店主"},
                                {"onboardingCompleted", true}, {"surveyCompleted", true}}}}.dump();
  }
  if (action == "marketing_banner") return R"({"banners":[]})";
  if (action == "app_update_check") return R"({"available":false,"currentVersion":"0.1.2"})";
  if (action == "login_status" || action == "read_local") return "{}";
  return R"({"ok":true})";
}

gboolean idle_done(gpointer) {
  const double used = tree_cpu_ms(getpid(), std::getenv("PAGE_BENCH_DETAIL") != nullptr) - g_window.cpu_start;
  std::printf("%s\n", base::json{{"cpuMs", used}, {"seconds", g_window.idle_seconds}}.dump().c_str());
  std::fflush(stdout);
  _exit(0);
}

// Messages of the driver: {kind: "result", ...} ends the run with that line; {kind: "ready",
// markup, bodyClass} starts the idle span.
void on_driver(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  base::json message = base::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (!message.is_object()) return;
  const std::string kind = message.value("kind", "");
  if (kind == "result" || kind == "error") {
    std::printf("%s\n", message.dump().c_str());
    std::fflush(stdout);
    _exit(kind == "result" ? 0 : 1);
  }
  if (kind == "ready") {
    if (!g_window.markup_out.empty()) {
      std::ofstream(g_window.markup_out, std::ios::binary)
          << base::json{{"markup", message.value("markup", "")}, {"bodyClass", message.value("bodyClass", "")}}.dump();
    }
    if (g_window.idle_seconds <= 0) {
      std::printf("{\"kind\":\"ready\"}\n");
      std::fflush(stdout);
      _exit(0);
    }
    g_window.cpu_start = tree_cpu_ms(getpid(), std::getenv("PAGE_BENCH_DETAIL") != nullptr);
    g_timeout_add_seconds(static_cast<guint>(g_window.idle_seconds), idle_done, nullptr);
  }
}

// The driver of a measured run of the interface; __MODE__ is replaced by the run's mode. It
// times every JSON.parse (the shell's bridge parses each answer's text with it): the largest in
// a reload is the snapshot's.
constexpr const char* kDriver = R"JS((() => {
  const mode = __MODE__;
  const parses = [];
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    const start = performance.now();
    const value = parse.call(this, text, reviver);
    parses.push({ start, end: performance.now(), length: typeof text === 'string' ? text.length : 0 });
    return value;
  };
  const post = (message) => window.webkit.messageHandlers.driver.postMessage(JSON.stringify(message));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const drawn = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  async function until(test, what) {
    const start = performance.now();
    while (!test()) {
      if (performance.now() - start > 120000) throw new Error(`timed out waiting for ${what}`);
      await sleep(20);
    }
  }
  async function press(selector) {
    await until(() => document.querySelector(selector), selector);
    const el = document.querySelector(selector);
    await el.updateComplete;
    el.click();
  }
  const MARKERS = {
    home: '#app [data-marketing-slot] .home-banner',
    chat: '#inbox .session-row',
    rental: '#app .rental-page, body.rental-page #view *',
  };
  async function open(page) {
    await until(() => document.querySelector('#app .sidebar'), 'the workspace');
    await press('wa-button[data-mode="demo"]');
    await until(() => document.querySelector('#app .demo-banner'), 'the demo workspace');
    if (page !== 'home') await press(`wa-button.nav-item[data-page="${page}"]`);
    await until(() => document.querySelector(MARKERS[page]), page);
    await sleep(1000);
  }
  async function reloads(rounds) {
    const frame = await import(new URL('/app/frame.js', location.href).href);
    const phases = { total: [], receive: [], parse: [], page: [], paint: [] };
    for (let r = 0; r < rounds; r += 1) {
      await sleep(300);
      const from = parses.length;
      const t0 = performance.now();
      await frame.reload();
      const t1 = performance.now();
      await drawn();
      const t2 = performance.now();
      const mark = parses.slice(from).reduce((a, b) => (b.length > a.length ? b : a));
      phases.total.push(t2 - t0);
      phases.receive.push(mark.start - t0);
      phases.parse.push(mark.end - mark.start);
      phases.page.push(t1 - mark.end);
      phases.paint.push(t2 - t1);
    }
    return Object.fromEntries(Object.entries(phases).map(([k, v]) => [k, median(v)]));
  }
  async function chips(rounds) {
    const frame = await import(new URL('/app/frame.js', location.href).href);
    const click = async (label) => {
      const el = document.querySelector(`wa-button[data-trade-filter="${label}"]`);
      await el.updateComplete;
      const t0 = performance.now();
      el.click();
      await drawn();
      return performance.now() - t0;
    };
    const first = [];
    const later = [];
    for (let r = 0; r < rounds; r += 1) {
      await frame.reload();
      await drawn();
      await sleep(300);
      first.push(await click('待发货'));
      for (const label of ['待下单', '待付款', '已发货', '退款中']) later.push(await click(label));
      await click('全部');
    }
    return { first: median(first), later: median(later), rows: document.querySelectorAll('#inbox .session-row').length };
  }
  async function run() {
    const [what, page, rounds] = mode.split(':');
    await open(page);
    if (what === 'reload') return post({ kind: 'result', ...(await reloads(Number(rounds))) });
    if (what === 'chips') return post({ kind: 'result', ...(await chips(Number(rounds))) });
    await sleep(2000);
    return post({ kind: 'ready', markup: document.getElementById('app').innerHTML, bodyClass: document.body.className });
  }
  document.addEventListener('DOMContentLoaded', () => {
    run().catch((error) => post({ kind: 'error', message: `${error}\n${error && error.stack}` }));
  });
})();)JS";

// The bare page's script: the same component bundle, then the markup in place.
constexpr const char* kBareDriver = R"JS((() => {
  const shown = __SHOWN__;
  const post = (message) => window.webkit.messageHandlers.driver.postMessage(JSON.stringify(message));
  document.addEventListener('DOMContentLoaded', async () => {
    await import(new URL('/vendor/components.js', location.href).href);
    document.body.className = shown.bodyClass;
    document.getElementById('app').innerHTML = shown.markup;
    setTimeout(() => post({ kind: 'ready' }), 3000);
  });
})();)JS";

// The bench's own part of each web view: its proxy (a closed local port), and the driver with
// its message handler, in place before the shell's bridge.
class DriverHooks final : public shell::WebViewHooks {
 public:
  explicit DriverHooks(std::string driver) : driver_(std::move(driver)) {}
  void context_made(WebKitWebContext* context, std::function<WebKitWebView*(const std::string&)>) override {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", nullptr);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  bool controlled_by_automation() const override { return false; }
  void view_made(WebKitWebView*, WebKitUserContentManager* content) override {
    webkit_user_content_manager_register_script_message_handler(content, "driver");
    g_signal_connect(content, "script-message-received::driver", G_CALLBACK(on_driver), nullptr);
    WebKitUserScript* script = webkit_user_script_new(driver_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

 private:
  std::string driver_;
};

int run_window(int argc, char** argv, const std::string& driver, bool with_bridge) {
  shell::ShellSettings settings;
  settings.app_scheme = serve;
  settings.web_view_hooks = std::make_shared<DriverHooks>(driver);
  auto created = shell::GtkShell::create(std::move(settings), &argc, &argv);
  if (!created.ok()) return 2;
  shell::GtkShell& window_shell = **created;
  // Answered on a worker, as the core answers: the shell writes the reply there and hands it to
  // the main loop.
  base::Runtime runtime(2, 1);
  window_shell.set_invoke_handler([&runtime](platform::Invocation invocation, platform::Reply reply) {
    if (invocation.command != "request") return false;
    runtime.spawn([invocation = std::move(invocation), reply = std::move(reply)] {
      const std::string action = invocation.args.is_object() ? invocation.args.value("action", "") : "";
      const std::string text = answer_of(action);
      reply(base::written_json(std::vector<std::uint8_t>(text.begin(), text.end())));
    });
    return true;
  });
  platform::WindowSpec window_spec;
  window_spec.label = "main";
  window_spec.url = "app://localhost/index.html";
  window_spec.width = 1380;
  window_spec.height = 900;
  window_spec.bridge = with_bridge;
  window_spec.navigation_filter = [](std::string_view url) { return platform::is_app_origin(url); };
  if (!window_shell.build_window(std::move(window_spec)).ok()) return 2;
  window_shell.run();
  return 2;
}

std::string shell_page() {
  if (const char* dir = std::getenv("PAGE_BENCH_PUBLIC"); dir != nullptr && *dir) {
    return read_file(fs::path(dir) / "index.html").value_or("");
  }
  const assets::Asset* asset = assets::find(assets::embedded(), "/index.html");
  auto page = asset ? assets::decompress(*asset) : base::Result<std::string>(base::fail("missing"));
  return page.ok() ? *page : std::string();
}

// Child modes:
//   --interface SNAPSHOT MODE [MARKUP_OUT] [IDLE_SECONDS]
//   --bare MARKUP_IN IDLE_SECONDS
int run_child(int argc, char** argv) {
  const std::string kind = argv[1];
  int gtk_argc = 1;
  if (kind == "--interface" && argc >= 4) {
    auto snapshot = read_file(argv[2]);
    if (!snapshot) return 2;
    g_window.snapshot = std::move(*snapshot);
    g_window.page = shell_page();
    if (argc >= 5) g_window.markup_out = argv[4];
    if (argc >= 6) g_window.idle_seconds = std::atoi(argv[5]);
    std::string driver = kDriver;
    bench::replace_all(driver, "__MODE__", base::json(std::string(argv[3])).dump());
    return run_window(gtk_argc, argv, driver, true);
  }
  if (kind == "--bare" && argc >= 4) {
    auto shown = read_file(argv[2]);
    if (!shown) return 2;
    g_window.page = shell_page();
    bench::replace_all(g_window.page, "<script type=\"module\" src=\"roof/app.js\"></script>", "");
    g_window.idle_seconds = std::atoi(argv[3]);
    std::string driver = kBareDriver;
    bench::replace_all(driver, "__SHOWN__", *shown);
    return run_window(gtk_argc, argv, driver, false);
  }
  return 2;
}

// ---- the runs --------------------------------------------------------------------------------

using Env = std::vector<std::string>;

struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child start(const std::vector<std::string>& argv, const Env& env) {
  Child child;
  child.pid = support::spawn(argv, env, {.capture_stdout = &child.out, .show_errors = true});
  return child;
}

// The child's one line of JSON; null when it failed.
base::json finish(Child& child) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; child.out >= 0 && (n = read(child.out, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  if (child.out >= 0) close(child.out);
  int status = 0;
  if (child.pid > 0) waitpid(child.pid, &status, 0);
  base::json line = base::json::parse(out.substr(0, out.find('\n')), nullptr, false);
  if (!line.is_object() || line.value("kind", "") == "error") {
    std::fprintf(stderr, "  run failed: %s\n", out.substr(0, 400).c_str());
    return nullptr;
  }
  return line;
}

base::json run(const std::vector<std::string>& argv, const Env& env) {
  Child child = start(argv, env);
  return finish(child);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Env window_env(const fs::path& home) {
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  Env env = {"HOME=" + home.string(),
             "XDG_DATA_HOME=" + (home / "data").string(),
             "XDG_CACHE_HOME=" + (home / "cache").string(),
             "XDG_CONFIG_HOME=" + (home / "config").string(),
             "XDG_RUNTIME_DIR=" + (home / "run").string(),
             "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "NO_AT_BRIDGE=1"};
  for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

// One version of the interface: the embedded one, or the folder `public` names.
struct Version {
  const char* name;
  Env env;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0) return run_child(argc, argv);
  if (argc < 2 || std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "usage: xvfb-run -a %s SNAPSHOT_DIR [rounds] [idle seconds] [older public/ folder]\n", argv[0]);
    return 2;
  }
  const fs::path dir = fs::absolute(argv[1]);
  const int rounds = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5;
  const int idle = argc >= 4 ? std::max(5, std::atoi(argv[3])) : 60;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  char tmpl[] = "/tmp/page-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 2;
  const fs::path root = tmpl;
  std::vector<Version> versions = {{"this build", window_env(root / "home")}};
  if (argc >= 5) {
    versions.push_back({"older", window_env(root / "older-home")});
    versions.back().env.push_back("PAGE_BENCH_PUBLIC=" + fs::absolute(argv[4]).string());
  }
  const Env bare_env = window_env(root / "bare-home");
  const auto snapshot = [&](const char* size) { return (dir / (std::string(size) + ".json")).string(); };

  std::printf("reload() from the call to the next frame drawn, medians of %d (ms)\n", rounds);
  std::printf("  %-12s %-14s %8s %8s %8s %8s %8s\n", "version", "workspace/page", "total", "arrive", "parse", "page",
              "paint");
  for (const char* size : {"demo", "c1", "c4"}) {
    for (const char* page : {"home", "chat"}) {
      for (const Version& v : versions) {
        const std::string mode = std::string("reload:") + page + ":" + std::to_string(rounds);
        base::json r = run({self, "--interface", snapshot(size), mode}, v.env);
        if (r.is_null()) continue;
        std::printf("  %-12s %-14s %8.1f %8.1f %8.1f %8.1f %8.1f\n", v.name,
                    (std::string(size) + "/" + page).c_str(), r["total"].get<double>(), r["receive"].get<double>(),
                    r["parse"].get<double>(), r["page"].get<double>(), r["paint"].get<double>());
        std::fflush(stdout);
      }
    }
  }

  std::printf("one trade-state chip click to the next frame drawn, medians of %d (ms)\n", rounds);
  for (const Version& v : versions) {
    double first[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const char* size = i == 0 ? "c1" : "c4";
      base::json r = run({self, "--interface", snapshot(size), "chips:chat:" + std::to_string(rounds)}, v.env);
      if (r.is_null()) continue;
      first[i] = r["first"].get<double>();
      std::printf("  %-12s %-4s first click after a reload %7.1f, later clicks %7.1f\n", v.name, size,
                  r["first"].get<double>(), r["later"].get<double>());
      std::fflush(stdout);
    }
    if (first[0] > 0) std::printf("  %-12s C4 / C1 (first click) %7.2f\n", v.name, first[1] / first[0]);
  }

  std::printf("idle CPU over %d s of wall time, the whole window's processes, medians of %d (ms)\n", idle, rounds);
  for (const char* page : {"home", "chat", "rental"}) {
    const fs::path shown = root / (std::string(page) + ".json");
    const std::string mode = std::string("idle:") + page;
    if (run({self, "--interface", snapshot("demo"), mode, shown.string()}, versions[0].env).is_null()) continue;
    std::vector<std::vector<double>> ours(versions.size());
    std::vector<double> bare;
    for (int r = 0; r < rounds; ++r) {
      // Side by side, so that a busy moment of the machine falls on every window alike.
      std::vector<Child> children;
      for (const Version& v : versions) {
        children.push_back(start({self, "--interface", snapshot("demo"), mode, "", std::to_string(idle)}, v.env));
      }
      Child b = start({self, "--bare", shown.string(), std::to_string(idle)}, bare_env);
      std::vector<base::json> got;
      for (Child& c : children) got.push_back(finish(c));
      base::json y = finish(b);
      if (y.is_null() || std::any_of(got.begin(), got.end(), [](const base::json& x) { return x.is_null(); })) continue;
      for (std::size_t i = 0; i < got.size(); ++i) ours[i].push_back(got[i]["cpuMs"].get<double>());
      bare.push_back(y["cpuMs"].get<double>());
    }
    const double b = median(bare);
    for (std::size_t i = 0; i < versions.size(); ++i) {
      const double o = median(ours[i]);
      std::printf("  %-7s %-12s %8.1f  bare %8.1f  ratio %6.2f  (%zu runs)\n", page, versions[i].name, o, b,
                  b > 0 ? o / b : 0.0, ours[i].size());
    }
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
