#pragma once
// Internals shared by the files of the GTK shell. Only src/shell/*.cpp include this.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/glib.refs.hpp"
#include "shell/gtk.shell.hpp"

namespace shell {

struct WindowRecord {
  GtkShell::Impl* impl = nullptr;
  std::string label;
  platform::WindowSpec window_spec;
  bool bridge = false;
  GtkWidget* window = nullptr;    // owned by GTK until destroyed (toplevels hold themselves)
  WebKitWebView* view = nullptr;  // owned by its window
  ObjectRef<WebKitUserContentManager> content;  // one per window: the bridge script goes to app windows only
  bool close_hook = false;     // the page asked to vet close requests
  bool close_pending = false;  // a close request waits for the page's answer
  // The page's channel (webkit.bridge.cpp): the shell's end of the socket whose other end WebKit
  // reads as the body of the page's fetch of ipc://localhost/channel. Every answer, event and
  // close request goes to the page down it, one line each, in the order written.
  struct Channel {
    int fd = -1;
    // Which channel this is: answers go to the one asked on. Numbered by the shell from 1 and
    // never given twice (GtkShell::Impl::last_channel), so that neither an earlier page of the
    // window nor a closed window of the same label has a channel an answer could take for its own.
    std::uint64_t serial = 0;
    std::string token;         // told to the page first; its requests carry it
    std::string unsent;        // what the socket has not taken yet
    guint watch = 0;           // the main-loop source that writes `unsent` once it can
  };
  Channel channel;
};

struct GtkShell::Impl {
  ShellSettings settings;
  ObjectRef<WebKitWebContext> context;
  platform::InvokeHandler invoke;
  std::map<std::string, std::unique_ptr<WindowRecord>> windows;
  bool running = false;
  // The display draws OpenGL in software only: the interface's windows draw without WebKit's
  // accelerated compositing (shell/egl.probe.hpp).
  bool software_gl = false;

  // Answers too large for the bridge's reply, waiting for the window they answer to fetch them
  // from the IPC scheme (webkit.bridge.cpp): each fetched once, by that window only, or dropped
  // after a while.
  struct AnswerBody {
    std::string label;
    std::string text;
    guint expiry = 0;  // the main-loop source that drops it
  };
  std::map<std::string, AnswerBody> answer_bodies;
  // The number of the last channel a page opened, of any window (webkit.bridge.cpp). A window's
  // label comes back (a conversation's window opened again) and a page numbers its requests from
  // 1 on every load, so only a channel number that is never reused tells whose an answer is.
  std::uint64_t last_channel = 0;

  // Shared with threads that wait for the main thread, so they stop waiting once the loop is gone.
  struct StopState {
    std::mutex mutex;
    bool stopped = false;
  };
  std::shared_ptr<StopState> stop = std::make_shared<StopState>();

  bool stopped() const {
    std::lock_guard lock(stop->mutex);
    return stop->stopped;
  }
  WindowRecord* find(const std::string& label) {
    assert_main_thread();
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // Queues `fn` on the main loop without waiting; it never runs before this returns.
  static void post(std::function<void()> fn);
  // Runs `fn` on the main thread and waits; false when the shell stopped before it ran.
  bool run_on_main(const std::function<void()>& fn);

  // Starts an asynchronous main-thread operation and waits for its one completion: on the main
  // thread by iterating the loop, elsewhere by blocking. Nothing when the shell stopped first or,
  // given a limit, when no answer came in time (an operation not yet started then never starts).
  template <class T>
  std::optional<T> await(std::function<void(std::function<void(T)>)> start,
                         std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // Window life.
  void window_destroyed(WindowRecord* record);
  // The web view of an open window of the embedded interface (bridge, shared data store), whose
  // web process a new such window shares; null when there is none.
  WebKitWebView* app_view();

  // webkit.scheme.cpp
  // Registers `handler` (called with this Impl) for the scheme, as secure and CORS-enabled.
  void register_scheme(std::string_view name, WebKitURISchemeRequestCallback handler);
  void register_app_scheme();
  // webkit.bridge.cpp
  void register_ipc_scheme();
  // Keeps a large answer for the window `label`; answers the ticket its page fetches it with.
  std::string keep_answer_body(const std::string& label, std::string text);
  void install_bridge(WindowRecord& record);
  void remove_bridge(WindowRecord& record);
  // Handles the window's close button: true keeps the window while its page decides.
  bool ask_page_to_close(WindowRecord& record);
  // To every window that holds the bridge on a page of ours, or to `only` among them.
  void emit(const std::string& event, const std::string& payload_json, const std::string* only = nullptr);
};

// Answers a request of one of the shell's schemes with `response` (webkit.scheme.cpp).
void finish_scheme_request(WebKitURISchemeRequest* request, platform::SchemeResponse response);
// The same with a body read from `stream` as it comes (`size` -1: until it ends).
void finish_scheme_request(WebKitURISchemeRequest* request, platform::SchemeResponse response,
                           GInputStream* stream, gint64 size);

// The page bridge's script, src/shell/webkit.bridge.js as it was when the program was built.
std::string_view bridge_script();

// webkit.failure.cpp: a load of the view that fails shows why in its window, on the page below;
// so does one that brings no page within `wait_limit`, when a limit is given.
void show_load_failures(WebKitWebView* view, std::optional<std::chrono::milliseconds> wait_limit);
// The page that says why `uri` did not load: `reason` (shell/webkit.failure.hpp) and the address,
// with a link that loads it again. Plain markup, no script.
std::string load_failure_page(std::string_view uri, std::string_view reason);

template <class T>
std::optional<T> GtkShell::Impl::await(std::function<void(std::function<void(T)>)> start,
                                       std::optional<std::chrono::milliseconds> limit) {
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
    bool abandoned = false;
  };
  auto state = std::make_shared<State>();
  std::function<void(T)> complete = [state](T value) {
    {
      std::lock_guard lock(state->mutex);
      if (state->value) return;
      state->value = std::move(value);
    }
    state->cv.notify_all();
  };
  auto ready = [&] {
    std::lock_guard lock(state->mutex);
    return state->value.has_value();
  };
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
  auto late = [&] { return limit && std::chrono::steady_clock::now() >= deadline; };
  if (on_main_thread()) {
    start(complete);
    while (!ready()) {
      if (late()) return std::nullopt;
      g_main_context_iteration(nullptr, limit ? FALSE : TRUE);
    }
  } else {
    post([start = std::move(start), complete, state] {
      {
        std::lock_guard lock(state->mutex);
        if (state->abandoned) return;
      }
      start(complete);
    });
    std::unique_lock lock(state->mutex);
    while (!state->value) {
      state->cv.wait_for(lock, std::chrono::milliseconds(50));
      if (state->value) break;
      if (stopped()) return std::nullopt;
      if (late()) {
        state->abandoned = true;
        return std::nullopt;
      }
    }
  }
  std::lock_guard lock(state->mutex);
  return std::move(state->value);
}

}  // namespace shell
