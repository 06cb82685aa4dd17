#include "shell/tool.region.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <system_error>

#include "base/codec.hpp"
#include "base/log.hpp"
#include "shell/capture.file.hpp"

extern char** environ;

namespace shell {
namespace {

namespace fs = std::filesystem;

// A directory only this capture uses, removed with whatever is in it when the capture ends.
class PrivateDir {
 public:
  explicit PrivateDir(const fs::path& root) {
    std::string pattern = (root / "stallhand-capture-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;  // mkdtemp makes it 0700
  }
  ~PrivateDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);  // links inside are removed, never followed
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool create_exclusive(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Runs the tool with its standard streams on /dev/null and waits for it. None when it could not
// be started; otherwise whether it exited with status 0.
std::optional<bool> run_tool(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The tool gets nothing of ours: not the database, not a connection to the marketplace.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Nor our signal set-up (the HTTP client ignores SIGPIPE, a worker may block signals).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipe);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    base::log::warn("capture", program + " did not start: " + std::generic_category().message(rc));
    return std::nullopt;
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

platform::CaptureOutcome RegionToolCapturer::capture_region(std::size_t max_bytes) {
  using Status = platform::CaptureOutcome::Status;
  std::error_code ec;
  fs::path root = config_.temp_root.empty() ? fs::temp_directory_path(ec) : config_.temp_root;
  if (ec) {
    base::log::warn("capture", "no temporary directory: " + ec.message());
    return {Status::unavailable, {}};
  }
  PrivateDir dir(root);
  if (!dir.ok()) {
    base::log::warn("capture", "no private directory under " + root.string() + ": " +
                                   std::generic_category().message(errno));
    return {Status::unavailable, {}};
  }
  const fs::path file = dir.path() / ("derezo-capture-" + base::uuid_v4() + ".png");
  if (!create_exclusive(file)) return {Status::unavailable, {}};

  std::vector<std::string> args = config_.args;
  args.push_back(file.string());
  std::optional<bool> exited_ok = run_tool(config_.program, args);
  if (!exited_ok) return {Status::unavailable, {}};

  // Read before the directory goes (with it), and judge only after: a tool that failed may still
  // have left something behind, which is removed all the same.
  std::optional<std::string> bytes = read_capture_file(file, max_bytes);
  if (!*exited_ok || !bytes) return {Status::cancelled, {}};
  return {Status::captured, std::move(*bytes)};
}

}  // namespace shell
