#pragma once
// Start-up: the two command-line modes, the shared states and the setup hook that prepares them
// before the window shell handles anything.
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/handlers.hpp"
#include "core/state.hpp"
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

// The application as the hooks see it: the shell, the shared runtime, the system keyring, the
// registered states and the handlers the request router hands actions to.
struct Application {
  platform::Shell& shell;
  base::Runtime& runtime;
  std::shared_ptr<platform::SecretStore> keyring;
  States states;
  Handlers handlers;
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

// The setup hook. Runs once on the main thread, right after the main window was built and
// before the event loop handles anything; the first failing step ends it with its error and
// nothing after that step runs.
base::Status setup(Application& app, net::ClientSettings client_settings = {});

}  // namespace app
