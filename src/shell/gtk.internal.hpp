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

#include "shell/egl.probe.hpp"
#include "shell/glib.refs.hpp"
#include "shell/gtk.shell.hpp"
#include "shell/webkit.bridge.hpp"

namespace shell {

struct WindowRecord {
  GtkShell::Impl* impl = nullptr;
  std::string label;
  platform::WindowSpec window_spec;
  bool bridge = false;
  GtkWidget* window = nullptr;    // owned by GTK until destroyed (toplevels hold themselves)
  WebKitWebView* view = nullptr;  // owned by its window
  ObjectRef<WebKitUserContentManager> content;  // one per window: the bridge script goes to app windows only
};

struct GtkShell::Impl {
  ShellSettings settings;
  // The page bridge of the windows that hold it; the web context's IPC scheme calls on it.
  std::unique_ptr<PageBridge> bridge;
  ObjectRef<WebKitWebContext> context;
  std::map<std::string, std::unique_ptr<WindowRecord>> windows;
  bool running = false;
  // Whether the display draws OpenGL in software only, asked while the shell starts: there the
  // interface's windows draw without WebKit's accelerated compositing (shell/egl.probe.hpp).
  std::unique_ptr<SoftwareGlProbe> software_gl;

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
};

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
    post_to_main([start = std::move(start), complete, state] {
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
