// The GIO opener under a private XDG home: the only https handler the desktop knows is a test
// desktop entry that writes the URL it was given into a file, so no browser ever starts. GLib
// reads the XDG directories once per process, so the launch runs in a child process whose
// environment names only the private ones.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shell/gio.opener.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `body` in a child process with the private XDG directories; its exit status is the result.
int in_private_desktop(const support::TempDir& home, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.file("home").c_str(), 1);
    setenv("XDG_DATA_HOME", home.file("data").c_str(), 1);
    setenv("XDG_DATA_DIRS", home.file("system-data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", home.file("system-config").c_str(), 1);
    // No session bus and no display to hand the launch to.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.file("no-bus")).c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("BROWSER");
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(GioOpener, LaunchesTheDefaultHttpsHandler) {
  support::TempDir home("opener");
  const fs::path record = home / "opened.txt";
  const fs::path script = home / "record.sh";
  write_file(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".part'\nmv '" + record.string() +
                         ".part' '" + record.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  write_file(home / "data" / "applications" / "stallhand-test-recorder.desktop",
             "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                 " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n");
  write_file(home / "config" / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=stallhand-test-recorder.desktop\n");
  fs::create_directories(home / "home");
  fs::create_directories(home / "system-data");
  fs::create_directories(home / "system-config");

  const std::string url = "https://maker.example/downloads?from=app";
  int status = in_private_desktop(home, [&] {
    shell::GioOpener opener;
    return opener.open(url).ok() ? 0 : 1;
  });
  ASSERT_EQ(status, 0);
  for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(read_file(record), url);

  // Only https without user information is ever handed over.
  fs::remove(record);
  status = in_private_desktop(home, [&] {
    shell::GioOpener opener;
    bool refused = !opener.open("http://maker.example/").ok() && !opener.open("https://u:p@maker.example/").ok() &&
                   !opener.open("file:///etc/passwd").ok();
    return refused ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(record));

  // Through a main-thread runner that cannot run: a failure, nothing launched.
  status = in_private_desktop(home, [&] {
    shell::GioOpener opener([](std::function<void()>) { return false; });
    return opener.open(url).ok() ? 1 : 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
