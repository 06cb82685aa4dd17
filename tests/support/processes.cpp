/*
 * Starts test programs with posix_spawn and never through a shell. The child's stdin is a pipe fed
 * from options.input and then closed. Its stdout goes to /dev/null or to a capture pipe, stderr to
 * /dev/null unless asked for, and one extra descriptor can be handed over. stop sends SIGTERM and
 * reaps the child. PrivateBus writes a bus configuration into the given folder, starts dbus-daemon
 * on it, waits for the socket to appear, and stops the daemon when destroyed.
 */
#include "support/processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace support {

namespace {
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const SpawnOptions& options) {
  if (argv.empty()) return -1;
  int in_pipe[2];
  int out_pipe[2] = {-1, -1};
  // Close-on-exec keeps the parent's pipe ends out of the child; only the descriptors dup2'd onto
  // 0 and 1 survive the exec.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return -1;
  if (options.capture_stdout && pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  if (options.capture_stdout) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (!options.show_errors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (options.pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.pass_fd, options.pass_as);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path; envp is the child's whole
  // environment.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copy of the read end, so the child sees end of input once the write end
  // is closed below.
  close(in_pipe[0]);
  if (rc == 0 && !options.input.empty()) {
    // A single write; input larger than the pipe's buffer blocks here until the child reads. Its
    // result is not checked.
    ssize_t ignored = write(in_pipe[1], options.input.data(), options.input.size());
    (void)ignored;
  }
  close(in_pipe[1]);
  if (options.capture_stdout) {
    // Without closing the parent's write end, the caller reading the capture pipe would never see
    // end of file.
    close(out_pipe[1]);
    if (rc == 0) {
      *options.capture_stdout = out_pipe[0];
    } else {
      close(out_pipe[0]);
    }
  }
  return rc == 0 ? pid : -1;
}

void stop(pid_t& pid) {
  // A pid of 0 or below, from a failed spawn or an earlier stop, makes this do nothing.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  // waitpid blocks until the child exits and reaps it, so no zombie is left.
  waitpid(pid, &status, 0);
  pid = -1;
}

PrivateBus::PrivateBus(const std::filesystem::path& dir) {
  // Without the daemon, pid_ stays -1 and address() stays empty.
  if (access(kDbusDaemon, X_OK) != 0) return;
  const std::filesystem::path socket = dir / "bus";
  const std::filesystem::path config = dir / "bus.conf";
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path="
      << socket.string()
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
         "<allow own=\"*\"/></policy></busconfig>\n";
  pid_ = spawn({kDbusDaemon, "--config-file=" + config.string(), "--nofork"}, {});
  // Polls every 10 ms, at most 200 times (about 2 s), and gives up at once if the spawn failed.
  for (int i = 0; i < 200 && pid_ > 0 && !std::filesystem::exists(socket); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // If the socket never appeared, the address stays empty, but a started daemon keeps running
  // until the destructor stops it.
  if (std::filesystem::exists(socket)) address_ = "unix:path=" + socket.string();
}

PrivateBus::~PrivateBus() { stop(pid_); }

}  // namespace support
