// Shared by the window tests of this folder: they run on the shell's main thread, so anything
// that may wait for that thread (a request, a worker's window call, joining the workers) runs
// beside the turning loop instead of blocking it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "base/json.hpp"
#include "base/runtime.hpp"
#include "shell/gtk.shell.hpp"
#include "shell/webkit.hooks.hpp"

// The one shell of the test binary.
shell::GtkShell& gui_shell();

namespace gui_test {

// How long a wait for something that must happen may take before the test calls it a failure:
// long enough for a machine loaded far past its cores (a window that loads the whole interface
// took about 50 s at a load of 45 on 8 cores), so that a failure means a fault, never a busy
// machine. A passing run never waits for them.
inline constexpr std::chrono::seconds kPageLoad{120};  // a window's page, loaded and started
inline constexpr std::chrono::seconds kStep{60};       // anything else: an answer, an event, a window

// Answers what a worker's `future` brings, turning the main loop meanwhile: the worker may itself
// wait for the loop (a window call), so the main thread never blocks on it. Past `limit` the
// wait is a failure of the test, and it goes on through the loop until the worker is done.
template <class T>
T take(std::future<T>& future, std::chrono::milliseconds limit) {
  auto ready = [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  if (!gui_shell().run_until(ready, limit)) {
    ADD_FAILURE() << "a worker took longer than " << limit.count() << " ms";
    while (!gui_shell().run_until(ready, std::chrono::seconds(1))) {
    }
  }
  return future.get();
}

// How long a private window waits for a page before it says there is none, in this binary (the
// program's is 30 s): long enough that a page a loopback peer answers comes well before it on a
// loaded machine, short enough for a test to wait it out.
inline constexpr std::chrono::seconds kPrivatePageWait{10};

// The private windows built while one is held send every request to `proxy_url` instead of the
// loopback port where nothing listens (shell_test.cpp's hooks).
class PrivateWindowsProxy {
 public:
  explicit PrivateWindowsProxy(std::string proxy_url);
  ~PrivateWindowsProxy();
  PrivateWindowsProxy(const PrivateWindowsProxy&) = delete;
  PrivateWindowsProxy& operator=(const PrivateWindowsProxy&) = delete;
};

// Runs `fn` on another thread while the main loop keeps turning, and answers its result.
template <class F>
auto from_worker(F fn, std::chrono::milliseconds limit = kStep) -> decltype(fn()) {
  auto future = std::async(std::launch::async, fn);
  return take(future, limit);
}

// Runs a script in a window and answers its value (null after a failure the test reports).
inline base::json eval(const std::string& label, const std::string& body) {
  auto r = shell::call_function(gui_shell(), label, body);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? *r : base::json();
}

// Declared after the application that uses the runtime: stops the runtime first, with the loop
// turning, since a worker may be halfway through a window call (an event, a cookie read) that
// only the main thread can finish. Stopping it on the blocked main thread would wait for ever.
class StopBesideLoop {
 public:
  explicit StopBesideLoop(base::Runtime& runtime) : runtime_(runtime) {}
  StopBesideLoop(const StopBesideLoop&) = delete;
  StopBesideLoop& operator=(const StopBesideLoop&) = delete;
  ~StopBesideLoop() {
    from_worker([this] {
      runtime_.stop();
      return 0;
    }, kStep);
  }

 private:
  base::Runtime& runtime_;
};

}  // namespace gui_test
