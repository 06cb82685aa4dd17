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
// (beginning "send", below) pairs one of each. With STARTUP_BENCH_SAVE set, each is a booking
// saved in the board's drawer instead (the line begins "save", below). Then "done"; with
// STARTUP_BENCH_STAY set, first the drawn
// markup and body classes (of the page STARTUP_BENCH_PAGE names, gone to first, if set) and the
// banner strip's slides as drawn (when the page has the strip) as a JSON text in a JSON string,
// and the process then runs on until the benchmark ends it.
// With STARTUP_BENCH_DETACH set to a FIFO's path (home only, in the demo space), the page then
// opens a demo conversation in a window of its own, one round for each line the benchmark writes
// to the FIFO; for each, one line "detached I ANSWERED_MS DRAWN_MS PAGE_MS PARSED_MS" once the
// window has been closed again: from the request (the main page's `window_open`) to its answer,
// to the new window's desk drawn with the conversation's messages (two frames since), to its page
// beginning to load, and to its document parsed with its modules. The end of the FIFO ends the
// process.
#include <dlfcn.h>
#include <fcntl.h>
#include <glib-unix.h>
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
    "const { reload, render } = await import('/app/frame.js');"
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
    "const { render } = frame;"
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

// On the booking board of the demo space: the detail drawer of a booking drawn on the board's
// first page (one that may be saved again: not away, its devices in service), its rental end moved
// by a day within its occupancy (so no clash can come of it), then a click on "保存排期", timed to
// the notice and two frames: the core's save, the reload's changes, the board's redraw and the
// drawer shown again. Answers "DRAWN_MS ANSWER_MS AFTER_MS FRAME_GAP_MS OPEN_MS": the click to
// drawn, until the snapshot's answer reached the held snapshot, from there to drawn, the longest
// gap between two frames of the page meanwhile, and the drawer's opening before (untimed by the
// first four).
constexpr const char* kSaveBooking =
    "const frame = await import('/app/frame.js');"
    "const { HeldSnapshot } = await import('/app/snapshot.js');"
    "const { addDays } = await import('/rental/model.js');"
    "const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
    "const pause = (ms) => new Promise((done) => setTimeout(done, ms));"
    "const until = async (test) => { for (let i = 0; i < 3000 && !test(); i += 1) await pause(5); if (!test()) throw new Error('not there'); };"
    // The board of the program's own first demo shop (the grown workspace's demo copies store
    // each shop's own record under the original shop's id, where the copy's rental actions do not
    // find it), so that every size shows the same rows.
    "if (frame.state.page !== 'rental') {"
    "  document.querySelector('.nav-item[data-page=rental]').click();"
    "  await until(() => document.querySelector('.rental-board .rental-bar'));"
    "  const shop = frame.data.accounts.find((a) => a.mode === 'demo' && !/-c[0-9]+$/.test(a.id) && frame.features.rental.enabled(a.id));"
    "  const filter = document.getElementById('account-filter');"
    "  filter.value = shop.id;"
    "  filter.dispatchEvent(new Event('change', { bubbles: true }));"
    "  await until(() => frame.state.account === shop.id && document.querySelector('.rental-board .rental-bar'));"
    "  await pause(1000);"
    "}"
    "const rental = frame.features.rental;"
    "const devices = new Map(frame.data.rentalDevices.map((d) => [d.accountId + '/' + d.id, d]));"
    "const books = new Map(frame.data.rentals.map((b) => [b.accountId + '/' + b.orderId, b]));"
    "if (!window.benchBooking) {"
    "  for (const bar of document.querySelectorAll('.rental-bar.plain')) {"
    "    const b = books.get(bar.dataset.account + '/' + bar.dataset.id);"
    "    if (!b || !['pending', 'reserved', 'paid'].includes(b.status) || b.rentalStartDate >= b.returnToWarehouseDate) continue;"
    "    if (!b.deviceIds.every((id) => devices.get(b.accountId + '/' + id)?.status === 'ready')) continue;"
    "    window.benchBooking = { accountId: b.accountId, orderId: b.orderId, start: b.rentalStartDate, round: 0 };"
    "    break;"
    "  }"
    "  if (!window.benchBooking) throw new Error('no booking to save on the board');"
    "}"
    "const chosen = window.benchBooking;"
    "chosen.round += 1;"
    "const el = document.createElement('div');"
    "el.dataset.account = chosen.accountId; el.dataset.id = chosen.orderId;"
    "const opening = performance.now();"
    "await rental.action('rental-detail', el);"
    "await until(() => document.querySelector('#drawer wa-drawer #rental-end'));"
    "await frames();"
    "const opened = performance.now() - opening;"
    "await pause(500); await frames();"
    "const end = document.querySelector('#drawer #rental-end');"
    "end.value = chosen.round % 2 ? addDays(chosen.start, 1) : chosen.start;"
    "end.dispatchEvent(new Event('change', { bubbles: true }));"
    "await pause(1000); await frames();"
    "const toast = document.querySelector('#toast');"
    "toast.textContent = '';"
    "const take = HeldSnapshot.prototype.take;"
    "let answered = 0;"
    "HeldSnapshot.prototype.take = function (...args) { answered = performance.now(); return take.apply(this, args); };"
    "let gap = 0, last = performance.now(), on = true;"
    "const tick = (t) => { gap = Math.max(gap, t - last); last = t; if (on) requestAnimationFrame(tick); };"
    "requestAnimationFrame(tick);"
    "try {"
    "  const t0 = performance.now();"
    "  document.querySelector('#drawer wa-button[data-action=\"rental-save\"]').click();"
    "  await until(() => toast.textContent !== '');"
    "  if (toast.textContent !== '租赁排期已保存') throw new Error(toast.textContent);"
    "  await frames();"
    "  const t1 = performance.now();"
    "  return [t1 - t0, answered - t0, t1 - answered, gap, opened].map((t) => t.toFixed(1)).join(' ');"
    "} finally {"
    "  on = false;"
    "  HeldSnapshot.prototype.take = take;"
    "  document.querySelector('#drawer wa-button[data-action=\"rental-drawer-close\"]')?.click();"
    "  await until(() => !document.querySelector('#drawer wa-drawer'));"
    "}";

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

// ---- a conversation's own window ----------------------------------------------------------------

// The demo conversation with the most messages, as the payload of `window_open`.
constexpr const char* kPickConversation =
    "const { data } = await import('/app/frame.js');"
    "const count = new Map();"
    "for (const m of data.messages) if (String(m.accountId).startsWith('demo-'))"
    "  count.set(m.accountId + '|' + m.sessionId, (count.get(m.accountId + '|' + m.sessionId) || 0) + 1);"
    "let best = null;"
    "for (const s of data.sessions) {"
    "  const n = count.get(s.accountId + '|' + s.id) || 0;"
    "  if (String(s.accountId).startsWith('demo-') && (!best || n > best.n)) best = { s, n };"
    "}"
    "if (!best) throw new Error('no demo conversation');"
    "return JSON.stringify({ accountId: best.s.accountId, sessionId: best.s.id, draft: '' });";

// Answers the wall-clock time of the request, in milliseconds.
constexpr const char* kOpenWindow =
    "const asked = Date.now();"
    "await window.__STALLHAND__.invoke('request', { action: 'window_open', payload: JSON.parse(payload) });"
    "return String(asked);";

// The conversation's desk: its messages on screen, and two frames since. Answers the wall-clock
// times at which the window's page began to load and its document was parsed, in milliseconds.
constexpr const char* kDeskProbe =
    "const list = document.getElementById('desk-messages');"
    "if (!list || !list.querySelector('.message')) return null;"
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
    "const nav = performance.getEntriesByType('navigation')[0];"
    "return [performance.timeOrigin, performance.timeOrigin + (nav ? nav.domContentLoadedEventEnd : 0)].join(' ');";

constexpr const char* kCloseWindow =
    "window.__STALLHAND__.invoke('request', { action: 'window_close', payload: {} });";

struct Detached {
  WebKitWebView* main = nullptr;
  WebKitWebView* window = nullptr;  // the round's window, once it loads its page
  std::string payload;              // of window_open
  std::string pending;              // what the FIFO gave that is not a whole line yet
  bool expecting = false;           // a round asked for a window that has not loaded yet
  int round = 0;
  long long asked_ns = 0, answered_ns = 0, drawn_ns = 0;
  double asked_wall_ms = 0, page_start_wall_ms = 0, parsed_wall_ms = 0;
};
Detached g_detached;

void probe_desk(WebKitWebView* view);

gboolean probe_desk_again(gpointer view) {
  probe_desk(WEBKIT_WEB_VIEW(view));
  return G_SOURCE_REMOVE;
}

void window_gone(GtkWidget*, gpointer) {
  g_detached.window = nullptr;
  auto ms = [](long long from, long long to) { return std::to_string((to - from) / 1e6); };
  put("detached " + std::to_string(g_detached.round) + " " + ms(g_detached.asked_ns, g_detached.answered_ns) + " " +
      ms(g_detached.asked_ns, g_detached.drawn_ns) + " " +
      std::to_string(g_detached.page_start_wall_ms - g_detached.asked_wall_ms) + " " +
      std::to_string(g_detached.parsed_wall_ms - g_detached.asked_wall_ms));
}

void desk_probed(GObject* source, GAsyncResult* result, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(source);
  const std::string answer = string_result(view, result);
  if (answer.empty()) {
    if (now_ns() - g_detached.asked_ns > 120'000'000'000LL) finish("the window's desk was not drawn in 120 s", 3);
    g_timeout_add(2, probe_desk_again, view);
    return;
  }
  g_detached.drawn_ns = now_ns();
  std::sscanf(answer.c_str(), "%lf %lf", &g_detached.page_start_wall_ms, &g_detached.parsed_wall_ms);
  webkit_web_view_call_async_javascript_function(view, kCloseWindow, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

void probe_desk(WebKitWebView* view) {
  webkit_web_view_call_async_javascript_function(view, kDeskProbe, -1, nullptr, nullptr, nullptr, nullptr,
                                                 desk_probed, nullptr);
}

// Called with each page of the app origin a web view starts loading: the round's window.
void detached_view(WebKitWebView* view) {
  if (!g_detached.expecting) return;
  g_detached.expecting = false;
  g_detached.window = view;
  g_signal_connect(gtk_widget_get_toplevel(GTK_WIDGET(view)), "destroy", G_CALLBACK(window_gone), nullptr);
  probe_desk(view);
}

void window_opened(GObject* source, GAsyncResult* result, gpointer) {
  const std::string asked = string_result(WEBKIT_WEB_VIEW(source), result);
  if (asked.empty()) finish("window_open failed: " + g_last_error, 3);
  g_detached.answered_ns = now_ns();
  g_detached.asked_wall_ms = std::atof(asked.c_str());
}

gboolean next_round(gint fd, GIOCondition, gpointer) {
  char buffer[64];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n == 0) finish("done", 0);
  if (n < 0) return G_SOURCE_CONTINUE;
  g_detached.pending.append(buffer, static_cast<std::size_t>(n));
  for (std::size_t end; (end = g_detached.pending.find('\n')) != std::string::npos;) {
    g_detached.pending.erase(0, end + 1);
    if (g_detached.window != nullptr || g_detached.expecting) finish("a round began before the last one ended", 3);
    ++g_detached.round;
    g_detached.expecting = true;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "payload", "s", g_detached.payload.c_str());
    g_detached.asked_ns = now_ns();
    webkit_web_view_call_async_javascript_function(g_detached.main, kOpenWindow, -1, g_variant_dict_end(&args),
                                                   nullptr, nullptr, nullptr, window_opened, nullptr);
  }
  return G_SOURCE_CONTINUE;
}

void conversation_picked(GObject* source, GAsyncResult* result, gpointer) {
  g_detached.payload = string_result(WEBKIT_WEB_VIEW(source), result);
  if (g_detached.payload.empty()) finish("no conversation to open: " + g_last_error, 3);
  const int fd = open(std::getenv("STARTUP_BENCH_DETACH"), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) finish("cannot open the rounds' FIFO", 3);
  put("ready");
  g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), next_round, nullptr);
}

// The page's markup and body classes as a JSON string, after going to the page `page` names (when
// not empty) and letting it settle for three seconds.
constexpr const char* kMarkup =
    "if (page) {"
    "  const nav = document.querySelector(`[data-page=\"${page}\"]`);"
    "  if (!nav) throw new Error('no page ' + page);"
    "  nav.click();"
    "  await new Promise((done) => setTimeout(done, 3000));"
    "}"
    "const markup = document.getElementById('app').innerHTML;"
    // The banner strip's slides, each as it is drawn, by turning the strip round once with its
    // own pager (back at the first slide after); the bare window turns the same slides.
    "const slides = [];"
    "const slot = document.querySelector('[data-marketing-slot]');"
    "if (slot) {"
    "  const first = slot.innerHTML;"
    "  slides.push(first);"
    "  for (let i = 0; i < 20; i += 1) {"
    "    const next = slot.querySelector('[data-action=\"marketing-next\"]');"
    "    if (!next) break;"
    "    next.click();"
    "    await new Promise((done) => setTimeout(done, 50));"
    "    if (slot.innerHTML === first) break;"
    "    slides.push(slot.innerHTML);"
    "  }"
    "}"
    "return JSON.stringify(JSON.stringify({ markup, slides, bodyClass: document.body.className }));";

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
    const char* kind = std::getenv("STARTUP_BENCH_SAVE") ? "save " : "reload ";
    put(kind + std::to_string(g_reloads.done) + " " + answer + " " + gap + " " + std::to_string(rss_kb()));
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
    const char* script = std::getenv("STARTUP_BENCH_SAVE") ? kSaveBooking : kReload;
    webkit_web_view_call_async_javascript_function(view, script, -1, nullptr, nullptr, nullptr, nullptr, reloaded,
                                                   nullptr);
    return;
  }
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  // A number: the page's functions take numbers, strings and dictionaries, not booleans.
  g_variant_dict_insert(&args, "whole", "i",
                        g_reloads.patched.size() >= static_cast<std::size_t>(g_reloads.wanted) ? 1 : 0);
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
  if (std::getenv("STARTUP_BENCH_DETACH")) {
    put(elapsed);
    g_detached.main = view;
    webkit_web_view_call_async_javascript_function(view, kPickConversation, -1, nullptr, nullptr, nullptr, nullptr,
                                                   conversation_picked, nullptr);
    return;
  }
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
                       : std::getenv("STARTUP_BENCH_RELOADS") || std::getenv("STARTUP_BENCH_DETACH") ? demo_home.c_str()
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
  if (uri == nullptr || std::strncmp(uri, "app://", 6) != 0) return;
  if (!probing) {
    probing = true;
    g_object_ref(view);  // kept for the life of the process
    probe(view);
  } else {
    detached_view(view);
  }
}
