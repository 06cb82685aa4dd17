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

// The one shell of the test binary.
shell::GtkShell& gui_shell();

namespace gui_test {

// Runs `fn` on another thread while the main loop keeps turning, and answers its result.
template <class F>
auto from_worker(F fn, std::chrono::milliseconds limit = std::chrono::seconds(20)) -> decltype(fn()) {
  auto future = std::async(std::launch::async, fn);
  EXPECT_TRUE(gui_shell().run_until(
      [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, limit));
  return future.get();
}

// Runs a script in a window and answers its value (null after a failure the test reports).
inline base::json eval(const std::string& label, const std::string& body) {
  auto r = gui_shell().call_function(label, body);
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
    }, std::chrono::seconds(60));
  }

 private:
  base::Runtime& runtime_;
};

}  // namespace gui_test
