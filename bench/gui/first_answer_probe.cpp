// Preloaded (LD_PRELOAD) into a process the start-up benchmark measures, so that the real program
// runs unchanged. When the process first loads a page of the app origin, the probe asks that page
// every 2 ms, through its bridge, for `window_context`; at the first successful answer it writes
// the microseconds since STARTUP_BENCH_T0 (CLOCK_MONOTONIC nanoseconds, taken by the benchmark
// just before it started the process) to descriptor 3 and ends the process. A refused answer
// ends it too, writing "refused" and the reason instead, so a refusal is never timed as an answer.
#include <dlfcn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int kOutFd = 3;

// Resolves to "answered" once the bridge answered successfully, to "refused: ..." when it
// refused, and to null while the page has no bridge yet.
constexpr const char* kProbe =
    "if (!window.__STALLHAND__) return null;"
    "try { await __STALLHAND__.invoke('request', { action: 'window_context', payload: {} });"
    "      return 'answered'; } catch (e) { return 'refused: ' + String(e); }";

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

[[noreturn]] void finish(const std::string& line, int status) {
  std::string out = line + "\n";
  ssize_t ignored = write(kOutFd, out.data(), out.size());
  (void)ignored;
  _exit(status);  // as the application does at quit: nothing to tear down
}

void probe(WebKitWebView* view);

gboolean probe_again(gpointer view) {
  probe(WEBKIT_WEB_VIEW(view));
  return G_SOURCE_REMOVE;
}

void probed(GObject* source, GAsyncResult* result, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(source);
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, nullptr);
  if (value != nullptr && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    std::string answer = text;
    g_free(text);
    if (answer == "answered") {
      const char* t0 = std::getenv("STARTUP_BENCH_T0");
      finish(std::to_string((now_ns() - std::atoll(t0 ? t0 : "0")) / 1000), 0);
    }
    finish(answer, 3);
  }
  if (value != nullptr) g_object_unref(value);
  g_timeout_add(2, probe_again, view);
}

void probe(WebKitWebView* view) {
  webkit_web_view_call_async_javascript_function(view, kProbe, -1, nullptr, nullptr, nullptr,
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
