// Preloaded (LD_PRELOAD) into a process the start-up benchmark measures, so that the real program
// runs unchanged. When the process first loads a page of the app origin, the probe asks that page
// every 2 ms whether it has got where the benchmark measures to; then it writes the microseconds
// since STARTUP_BENCH_T0 (CLOCK_MONOTONIC nanoseconds, taken by the benchmark just before it
// started the process) to descriptor 3 and ends the process.
//
// STARTUP_BENCH_UNTIL picks the point:
// - unset: the first successful answer of the page's bridge to `window_context`; a refused answer
//   ends the process too, writing "refused" and the reason, so a refusal is never timed;
// - "home": the home page drawn with the workspace's shops, and two frames since; a page that shows
//   it cannot open the workspace ends the process too, writing "failed: " and its text.
// The page is waited for as long as it takes.
// With STARTUP_BENCH_CAPTURE set (home only), the line written after the time is the page's
// snapshot text and the markup it drew, as one JSON object, and the process keeps running
// until the benchmark ends it.
// With STARTUP_BENCH_RELOADS=N set (home only, in the demo space), the page then reloads N times,
// one after another, as it does after a write or a change event; for each, one line
// "reload I RELOAD_MS SETTLED_MS RENDER_MS GAP_MS RSS_KB": the reload from its start to two frames
// drawn, its part until the page's `reload` resolved, a redraw of the page alone, the longest
// stretch the GTK main loop went without turning (a high-priority 1 ms timer measures it) and the
// process's resident memory after it. With STARTUP_BENCH_SEND set, each of the N reloads
// follows a demo send, then N reloads of the whole workspace each follow another; each line
// (beginning "send", below) pairs one of each. Then "done"; with STARTUP_BENCH_STAY set, first the drawn
// markup and body classes (of the page STARTUP_BENCH_PAGE names, gone to first, if set) as a
// JSON text in a JSON string, and the process then runs on until the benchmark ends it.
#include <dlfcn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kOutFd = 3;

// Resolves to "answered" once the bridge answered successfully, to "refused: ..." when it
// refused, and to null while the page has no bridge yet.
constexpr const char* kAnswerProbe =
    "if (!window.__STALLHAND__) return null;"
    "try { await __STALLHAND__.invoke('request', { action: 'window_context', payload: {} });"
    "      return 'answered'; } catch (e) { return 'refused: ' + String(e); }";

// Resolves to "answered" once the home page shows the workspace's shops and two frames have been
// produced since (the first may be the one that draws it), to "failed: ..." with its text when
// the page shows that it cannot open the workspace, else to null.
constexpr const char* kHomeProbe =
    "const app = document.getElementById('app');"
    "const fatal = app && app.querySelector('.fatal');"
    "if (fatal) return 'failed: ' + fatal.innerText.replace(/\\s+/g, ' ');"
    "if (!app || !app.querySelector('.stat-grid') || !app.querySelector('.shop-card .shop-row'))"
    "  return null;"
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
    "return 'answered';";

// Put before kHomeProbe: the demo space first (the grown workspaces of the reload table are
// copies of the demo's shops, shown there only).
constexpr const char* kToDemoSpace =
    "const demo = document.querySelector('.mode-switch [data-mode=\"demo\"]');"
    "if (demo && !demo.classList.contains('selected')) { demo.click(); return null; }";

constexpr const char* kCapture =
    "const snapshot = await __STALLHAND__.invoke('request', { action: 'snapshot', payload: {} });"
    "return JSON.stringify({ snapshot: JSON.stringify(snapshot),"
    "                        markup: document.getElementById('app').innerHTML });";

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void put(const std::string& line) {
  std::string out = line + "\n";
  for (std::size_t done = 0; done < out.size();) {
    ssize_t n = write(kOutFd, out.data() + done, out.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void finish(const std::string& line, int status) {
  put(line);
  _exit(status);  // as the application does at quit: nothing to tear down
}

bool env_is(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, value) == 0;
}

void probe(WebKitWebView* view);

gboolean probe_again(gpointer view) {
  probe(WEBKIT_WEB_VIEW(view));
  return G_SOURCE_REMOVE;
}

std::string g_last_error;  // of the last script that failed

std::string string_result(WebKitWebView* view, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
  if (error != nullptr) {
    g_last_error = error->message ? error->message : "";
    g_error_free(error);
  }
  std::string out;
  if (value != nullptr && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    out = text;
    g_free(text);
  }
  if (value != nullptr) g_object_unref(value);
  return out;
}

void captured(GObject* source, GAsyncResult* result, gpointer) {
  std::string text = string_result(WEBKIT_WEB_VIEW(source), result);
  put(text.empty() ? "capture failed" : text);
  close(kOutFd);  // the benchmark reads to the end, then ends this process
}

// ---- reloads ----------------------------------------------------------------------------------

// One reload as the page does it (the frame's own `reload`, from its module: the same instance
// the page runs), to the next two frames; then one redraw alone, to the next two frames. Answers
// "RELOAD_MS SETTLED_MS RENDER_MS": the reload to drawn, its part until `reload` resolved, and
// the redraw alone.
constexpr const char* kReload =
    "const { reload } = await import('/app/frame.js');"
    "const { render } = await import('/app/router.js');"
    "const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
    "const t0 = performance.now();"
    "await reload();"
    "const t1 = performance.now();"
    "await frames();"
    "const t2 = performance.now();"
    "render();"
    "await frames();"
    "const t3 = performance.now();"
    "return [t2 - t0, t1 - t0, t3 - t2].map((t) => t.toFixed(1)).join(' ');";

// With `whole` false: after a second's pause, a demo send, then the page's `reload` timed as
// above; answers "DRAWN_MS ANSWER_MS PATCH_MS REDRAW_MS": the reload to drawn, until its answer
// reached the held snapshot (the core's answer, and for a large answer its fetch, unpacking,
// decoding and parsing), the patch, and the redraw to the second frame. With `whole` true: a
// send, the held snapshot dropped and the reload (now of the whole workspace) timed the same way
// (the third figure is the taking of the whole answer), then a redraw alone; answers those four
// figures and REDRAW_MS. The sends with whole reloads come after every patched one: a whole
// reload leaves a workspace's worth of garbage, which a loaded machine may still be collecting
// seconds later, inside the next timing.
constexpr const char* kSendReload =
    "const frame = await import('/app/frame.js');"
    "const { render } = await import('/app/router.js');"
    "const { HeldSnapshot } = await import('/app/snapshot.js');"
    "const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
    "const session = frame.data.sessions.find((s) => s && String(s.accountId).startsWith('demo-'));"
    "if (!session) throw new Error('no demo conversation');"
    "const send = () => frame.api('demo_send', { accountId: session.accountId, sessionId: session.id,"
    "                                            text: '排期已确认，明天上午发顺丰' });"
    "const take = HeldSnapshot.prototype.take;"
    "let answered = 0, patched = 0;"
    "HeldSnapshot.prototype.take = function (...args) {"
    "  answered = performance.now(); const out = take.apply(this, args); patched = performance.now(); return out;"
    "};"
    "const timed = async () => {"
    "  await send();"
    "  if (whole) frame.forgetSnapshot();"
    "  const t0 = performance.now();"
    "  await frame.reload();"
    "  await frames();"
    "  const t1 = performance.now();"
    "  return [t1 - t0, answered - t0, patched - answered, t1 - patched];"
    "};"
    "try {"
    // A second's pause first, as a seller's next send finds it. Two frames after it, so the timing
    // does not start with the drawing's wake from idle.
    "  await new Promise((done) => setTimeout(done, 1000));"
    "  await frames();"
    "  const times = await timed();"
    "  if (whole) {"
    "    const t2 = performance.now();"
    "    render();"
    "    await frames();"
    "    times.push(performance.now() - t2);"
    "  }"
    "  return times.map((t) => t.toFixed(1)).join(' ');"
    "} finally { HeldSnapshot.prototype.take = take; }";

struct Reloads {
  int wanted = 0;
  int done = 0;
  // With STARTUP_BENCH_SEND: each patched reload's figures and the main-loop gap during it, until
  // the whole reloads that pair with them are done.
  std::vector<std::string> patched;
  long long last_tick_ns = 0;
  long long longest_gap_ns = 0;
  guint ticker = 0;
};
Reloads g_reloads;

gboolean tick(gpointer) {
  const long long now = now_ns();
  if (g_reloads.last_tick_ns > 0 && now - g_reloads.last_tick_ns > g_reloads.longest_gap_ns) {
    g_reloads.longest_gap_ns = now - g_reloads.last_tick_ns;
  }
  g_reloads.last_tick_ns = now;
  return G_SOURCE_CONTINUE;
}

long rss_kb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
  }
  std::fclose(f);
  return kb;
}

void reload(WebKitWebView* view);

// The page's markup and body classes as a JSON string, after going to the page `page` names (when
// not empty) and letting it settle for three seconds.
constexpr const char* kMarkup =
    "if (page) {"
    "  const nav = document.querySelector(`[data-page=\"${page}\"]`);"
    "  if (!nav) throw new Error('no page ' + page);"
    "  nav.click();"
    "  await new Promise((done) => setTimeout(done, 3000));"
    "}"
    "return JSON.stringify(JSON.stringify({ markup: document.getElementById('app').innerHTML,"
    "                                       bodyClass: document.body.className }));";

void stay_with_markup(GObject* source, GAsyncResult* result, gpointer) {
  const std::string markup = string_result(WEBKIT_WEB_VIEW(source), result);
  if (markup.empty()) finish("markup failed: " + g_last_error, 3);
  put(markup);
  put("done");  // and the process goes on, until the benchmark ends it
}

void reloaded(GObject* source, GAsyncResult* result, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(source);
  const std::string answer = string_result(view, result);
  if (answer.empty()) finish("reload failed: " + g_last_error, 3);
  tick(nullptr);  // the stretch up to this callback counts too
  const std::string gap = std::to_string(g_reloads.longest_gap_ns / 1000000.0);
  if (std::getenv("STARTUP_BENCH_SEND")) {
    // The patched reloads first, then as many whole ones; each line pairs one of each, with the
    // main-loop gap of the patched one.
    if (g_reloads.patched.size() < static_cast<std::size_t>(g_reloads.wanted)) {
      g_reloads.patched.push_back(answer + " " + gap);
      reload(view);
      return;
    }
    const std::string& mine = g_reloads.patched[static_cast<std::size_t>(g_reloads.done)];
    const std::size_t cut = mine.rfind(' ');
    ++g_reloads.done;
    put("send " + std::to_string(g_reloads.done) + " " + mine.substr(0, cut) + " " + answer + " " +
        mine.substr(cut + 1) + " " + std::to_string(rss_kb()));
  } else {
    ++g_reloads.done;
    put("reload " + std::to_string(g_reloads.done) + " " + answer + " " + gap + " " + std::to_string(rss_kb()));
  }
  if (g_reloads.done >= g_reloads.wanted) {
    if (!std::getenv("STARTUP_BENCH_STAY")) finish("done", 0);
    g_source_remove(g_reloads.ticker);  // the idle process is measured without it
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    const char* page = std::getenv("STARTUP_BENCH_PAGE");
    g_variant_dict_insert(&args, "page", "s", page ? page : "");
    webkit_web_view_call_async_javascript_function(view, kMarkup, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                   nullptr, stay_with_markup, nullptr);
    return;
  }
  reload(view);
}

void reload(WebKitWebView* view) {
  g_reloads.longest_gap_ns = 0;
  g_reloads.last_tick_ns = now_ns();
  if (!std::getenv("STARTUP_BENCH_SEND")) {
    webkit_web_view_call_async_javascript_function(view, kReload, -1, nullptr, nullptr, nullptr, nullptr, reloaded,
                                                   nullptr);
    return;
  }
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "whole", "b",
                        g_reloads.patched.size() >= static_cast<std::size_t>(g_reloads.wanted) ? TRUE : FALSE);
  webkit_web_view_call_async_javascript_function(view, kSendReload, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, reloaded, nullptr);
}

// The page is asked until it is there or says it cannot be: however long a loaded machine takes
// to draw a grown workspace, the time is the page's, never a limit of the probe's.
void probed(GObject* source, GAsyncResult* result, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(source);
  std::string answer = string_result(view, result);
  if (answer.empty()) {
    g_timeout_add(2, probe_again, view);
    return;
  }
  if (answer != "answered") finish(answer, 3);
  const char* t0 = std::getenv("STARTUP_BENCH_T0");
  std::string elapsed = std::to_string((now_ns() - std::atoll(t0 ? t0 : "0")) / 1000);
  if (const char* reloads = std::getenv("STARTUP_BENCH_RELOADS")) {
    put(elapsed);
    g_reloads.wanted = std::atoi(reloads);
    g_reloads.ticker = g_timeout_add_full(G_PRIORITY_HIGH, 1, tick, nullptr, nullptr);
    // A quiet second first: the start's own work (its first backup) settles.
    g_timeout_add_seconds(2, [](gpointer v) { reload(WEBKIT_WEB_VIEW(v)); return G_SOURCE_REMOVE; }, view);
    return;
  }
  if (!std::getenv("STARTUP_BENCH_CAPTURE")) finish(elapsed, 0);
  put(elapsed);
  webkit_web_view_call_async_javascript_function(view, kCapture, -1, nullptr, nullptr, nullptr,
                                                 nullptr, captured, nullptr);
}

void probe(WebKitWebView* view) {
  static const std::string demo_home = std::string(kToDemoSpace) + kHomeProbe;
  const char* script = !env_is("STARTUP_BENCH_UNTIL", "home") ? kAnswerProbe
                       : std::getenv("STARTUP_BENCH_RELOADS") ? demo_home.c_str()
                                                              : kHomeProbe;
  webkit_web_view_call_async_javascript_function(view, script, -1, nullptr, nullptr, nullptr,
                                                 nullptr, probed, nullptr);
}

// The web and network processes WebKit starts inherit the environment: they do without the probe.
__attribute__((constructor)) void keep_to_this_process() { unsetenv("LD_PRELOAD"); }

}  // namespace

extern "C" void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  using LoadUri = void (*)(WebKitWebView*, const gchar*);
  static auto real = reinterpret_cast<LoadUri>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
  static bool probing = false;
  real(view, uri);
  if (!probing && uri != nullptr && std::strncmp(uri, "app://", 6) == 0) {
    probing = true;
    g_object_ref(view);  // kept for the life of the process
    probe(view);
  }
}
