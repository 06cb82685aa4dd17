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

#include "app/application.hpp"
#include "base/result.hpp"
#include "net/http.hpp"

namespace app {

inline constexpr std::string_view kDatabaseFile = "assistant.sqlite3";

// The one-shot jobs of the command line. `args` are the process arguments, program name first;
// only the first two after it are looked at. Returns the exit status when they select a job,
// nothing when the window shell should start.
std::optional<int> run_command_line(std::span<const std::string> args, std::ostream& out,
                                    std::ostream& err);

// The setup hook. Runs once on the main thread, right after the main window was built and
// before the event loop handles anything; the first failing step ends it with its error and
// nothing after that step runs.
base::Status setup(Application& app, net::ClientSettings client_settings = {});

}  // namespace app
