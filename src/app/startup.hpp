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

#include "app/application.hpp"
#include "base/result.hpp"
#include "net/http.hpp"

namespace app {

inline constexpr std::string_view kDatabaseFile = "assistant.sqlite3";

// The embedded device-import workbook, whose bytes are also served under the app origin.
inline constexpr std::string_view kDeviceTemplateAsset = "/templates/device-import.xlsx";
// Its bytes, decompressed on first use and kept for the process; empty when none is embedded.
std::string_view embedded_device_template();

// What the one-shot backup is given: the system keyring (the product session's token), the
// maker's settings and the HTTP client's (its 20-second limit; no user agent is sent).
struct OneShotSettings {
  std::shared_ptr<platform::SecretStore> keyring;
  maker::Config maker = {};
  net::ClientSettings client = {};
};

// The one-shot jobs of the command line. `args` are the process arguments, program name first;
// only the first two after it are looked at. Returns the exit status when they select a job,
// nothing when the window shell should start.
std::optional<int> run_command_line(std::span<const std::string> args, std::ostream& out,
                                    std::ostream& err, const OneShotSettings& settings);

// The one-shot backup on an existing database file: open it, restore the product session as
// start-up does, run one backup cycle. Prints the result as one line of compact JSON and answers
// 0, or prints the error text and answers 1. No window exists, so no event is sent.
int run_cloud_backup_once(const std::filesystem::path& database, const OneShotSettings& settings,
                          std::ostream& out, std::ostream& err);

// Fills the services of the maker's client (product session, sign-in, operation telemetry) from
// the registered states and registers the telemetry action with its handler; the services of
// modules not part of this build stay empty, so their actions answer as unknown.
void install_maker_services(Application& app);
// Fills `login_begin` and `login_status` over the registered login::Monitor.
void install_login(Application& app);

// Fills the backup members of the services from the registered backup and service states and
// registers the backup's actions. Answers the cycle that tells the windows (for the loop).
std::function<void()> install_cloud_services(Application& app, maker::Backend backend);

// Steps 2 to 7 of the setup hook, on the data directory of step 1: the directory made owner
// only, the database opened, the product session restored, the demo workspace seeded and older
// records normalised. Answers the shared service state with the connection and the keyring, not
// yet registered; the first failing step ends it with its error.
base::Result<std::shared_ptr<service::State>> prepare_store(const std::filesystem::path& directory,
                                                             std::shared_ptr<platform::SecretStore> keyring);

// The store steps (prepare_store) begun as the process starts, on a thread of their own, on the
// data directory the shell is going to name (the same environment and identifier): the demo
// workspace of a first start is seeded while GTK and the web context start, not while the page
// loads, so the page's first requests do not wait for it. The setup hook takes the outcome once,
// waiting for the thread, and runs the steps itself when the shell names another directory (or
// none was given here). Destroying it waits for the thread.
class EarlyStore {
 public:
  EarlyStore(base::Result<std::filesystem::path> directory, std::shared_ptr<platform::SecretStore> keyring);
  ~EarlyStore();
  EarlyStore(const EarlyStore&) = delete;
  EarlyStore& operator=(const EarlyStore&) = delete;

  // The outcome of the steps for `directory`, once; none when they ran for another or not at all.
  std::optional<base::Result<std::shared_ptr<service::State>>> take(const std::filesystem::path& directory);

 private:
  std::optional<std::filesystem::path> directory_;
  std::optional<base::Result<std::shared_ptr<service::State>>> outcome_;
  std::thread thread_;
};

// The setup hook. Runs once, right after the main window was built (in the window application
// beside the event loop: start_setup); the first failing step ends it with its error and nothing
// after that step runs. With `early`, steps 2 to 7 are what it began for the shell's directory.
base::Status setup(Application& app, net::ClientSettings client_settings = {}, EarlyStore* early = nullptr);

// The setup hook as the window application runs it: on a thread of its own, started once the
// main window exists, so that the event loop goes on and the page loads while the database is
// opened and the demo workspace seeded. The gate is closed before this returns (call it on the
// main thread, before the loop runs) and opened when the hook succeeded. On failure `failed`
// runs on the setup thread with the hook's error, and the gate stays closed. Join the thread
// before `app` goes.
std::thread start_setup(Application& app, std::function<void(const base::Error&)> failed,
                        EarlyStore* early = nullptr);

}  // namespace app
