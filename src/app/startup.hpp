#pragma once
// Start-up: the two command-line modes, the shared states and the setup hook that prepares them
// before the first request is handled.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/handlers.hpp"
#include "app/state.hpp"
#include "app/windows.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "platform/secret_store.hpp"
#include "platform/shell.hpp"

namespace app {

// The shared states, registered by the setup hook in this order, each created once and kept
// until the process ends: cloud::Backup, product_auth::Auth and login::Monitor (which join here
// with their modules), then windows::Windows and service::State.
struct States {
  std::shared_ptr<windows::Windows> windows;
  std::shared_ptr<service::State> service;
};

// Where requests wait while the setup hook runs beside the event loop. Open unless a setup is
// under way: a task handed to it then runs on the worker pool at once. While closed, tasks are
// kept and started in arrival order once it opens; a setup that fails ends the process, so what
// waited is never started against states that do not exist.
class SetupGate {
 public:
  void spawn(base::Runtime& runtime, std::function<void()> task);
  void close();
  void open(base::Runtime& runtime);

 private:
  std::mutex mutex_;
  bool open_ = true;
  std::vector<std::function<void()>> waiting_;
};

// The application as the hooks see it: the shell, the shared runtime, the system keyring, the
// registered states, the handlers the request router hands actions to, and the gate requests
// pass once the states exist.
struct Application {
  platform::Shell& shell;
  base::Runtime& runtime;
  std::shared_ptr<platform::SecretStore> keyring;
  States states;
  Handlers handlers;
  SetupGate setup_gate;
};

inline constexpr std::string_view kDatabaseFile = "assistant.sqlite3";

// The one-shot jobs of the command line. `args` are the process arguments, program name first;
// only the first two after it are looked at. Returns the exit status when they select a job,
// nothing when the window shell should start.
std::optional<int> run_command_line(std::span<const std::string> args, std::ostream& out,
                                    std::ostream& err);

// The per-user application-data directory: $XDG_DATA_HOME/<identifier>, or
// $HOME/.local/share/<identifier> when XDG_DATA_HOME is unset, empty or relative (a relative
// value is invalid by the XDG rules and ignored).
base::Result<std::filesystem::path> data_directory(std::string_view xdg_data_home,
                                                   std::string_view home,
                                                   std::string_view identifier);

// The setup hook. Runs once, right after the main window was built (in the window application
// beside the event loop: start_setup); the first failing step ends it with its error and nothing
// after that step runs.
base::Status setup(Application& app, net::ClientSettings client_settings = {});

// The setup hook as the window application runs it: on a thread of its own, started once the
// main window exists, so that the event loop goes on and the page loads while the database is
// opened and the demo workspace seeded. The gate is closed before this returns (call it on the
// main thread, before the loop runs) and opened when the hook succeeded. On failure `failed`
// runs on the setup thread with the hook's error, and the gate stays closed. Join the thread
// before `app` goes.
std::thread start_setup(Application& app, std::function<void(const base::Error&)> failed);

}  // namespace app
