#pragma once
// The command-line mode "--seed-demo-once DIR": runs the demo upgrade on the existing database of
// a data directory and exits. It never creates a database.
#include <iosfwd>
#include <optional>
#include <string_view>

namespace app {

inline constexpr std::string_view kSeedDemoOnceFlag = "--seed-demo-once";

// True when the process arguments select this mode (the first argument is exactly the flag).
bool is_seed_demo_once(int argc, const char* const* argv);

// Runs the mode on the arguments of the process (argv[2] is the data directory; further
// arguments are ignored) and returns the exit status: 0 after "演示空间已升级" on `out`, 1 after
// an error text on `err`.
int run_seed_demo_once(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
// The same with the directory argument given directly (none when it was left out).
int run_seed_demo_once(std::optional<std::string_view> dir, std::ostream& out, std::ostream& err);

}  // namespace app
