#pragma once
// An interactive region tool at a fixed path, started without a shell: the fallback capture when
// no desktop portal answers.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/screen_capture.hpp"

namespace shell {

struct RegionToolConfig {
  // Started directly (no shell, no PATH search) with `args` and then the output file's path.
  std::string program = "/usr/bin/gnome-screenshot";
  std::vector<std::string> args = {"-a", "-f"};
  // Where the private capture directory is made; empty: the process's temporary directory.
  std::filesystem::path temp_root;
};

// The tool writes the selection to a file. Each capture makes a directory of its own (mode 0700),
// creates the file in it exclusively (mode 0600), reads it after the tool exits and removes both,
// whatever the outcome. An unsuccessful exit, or a file the tool left missing or empty, is a
// cancelled capture.
class RegionToolCapturer final : public platform::ScreenCapturer {
 public:
  explicit RegionToolCapturer(RegionToolConfig config = {}) : config_(std::move(config)) {}
  platform::CaptureOutcome capture_region(std::size_t max_bytes) override;

 private:
  RegionToolConfig config_;
};

}  // namespace shell
