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
#include "app/state.hpp"
#include "app/windows.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "maker/client/backend.hpp"
#include "maker/product_auth/sign_in.hpp"
#include "platform/secret_store.hpp"
#include "platform/shell.hpp"

namespace app {

// The shared states, registered by the setup hook in this order, each created once and kept
// until the process ends: cloud::Backup (which joins here with its module), product_auth::Auth,
// login::Monitor (likewise), windows::Windows and service::State.
struct States {
  std::shared_ptr<product_auth::Auth> product_auth;
  std::shared_ptr<windows::Windows> windows;
  std::shared_ptr<service::State> service;
};

// The application as the hooks see it: the shell, the shared runtime, the system keyring, the
// registered states, the handlers the request router hands actions to, and the built-in
// settings of the maker's service (tests point them at a fake backend).
struct Application {
  platform::Shell& shell;
  base::Runtime& runtime;
  std::shared_ptr<platform::SecretStore> keyring;
  States states;
  Handlers handlers;
  maker::Config maker = {};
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

// Fills the handlers of the maker's service client (product session, sign-in, telemetry) from
// the registered states; the handlers of modules not part of this build stay empty, so their
// actions answer as unknown.
void install_maker_handlers(Application& app);

// The setup hook. Runs once on the main thread, right after the main window was built and
// before the event loop handles anything; the first failing step ends it with its error and
// nothing after that step runs.
base::Status setup(Application& app, net::ClientSettings client_settings = {});

}  // namespace app
