#pragma once
// Child processes for the tests and benchmarks that start real programs (a private D-Bus session,
// a keyring daemon, the application itself), started without a shell and always ended by id.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace support {

struct SpawnOptions {
  // Written to the child's standard input, which is then closed.
  std::string input;
  // When set, the child's standard output is captured: the read end of its pipe lands here.
  int* capture_stdout = nullptr;
  // When `pass_fd` is a descriptor, the child gets it as `pass_as`.
  int pass_fd = -1;
  int pass_as = 3;
  // Standard error is dropped unless asked for.
  bool show_errors = false;
};

// Starts `argv[0]` (an absolute path) with exactly `env` as its environment; -1 when it could not.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const SpawnOptions& options = {});

// Ends a child started by `spawn` and reaps it; `pid` is cleared.
void stop(pid_t& pid);

// A private session bus with no service activation, so nothing can start a service (a keyring
// of the person running the tests, say) behind the test's back. Its socket and configuration
// live in `dir`; the daemon ends with the object.
class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& dir);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon is missing or did not come up.
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace support
