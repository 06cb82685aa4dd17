#pragma once
// Screen-region capture: the user selects a region with the desktop's interactive screenshot and
// the picture comes back as bytes. The desktop portal (src/shell/) is tried first; a region tool
// at a fixed path, started without a shell, is the fallback when no portal answers.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace platform {

inline constexpr const char* kCaptureCannotStart = "无法启动系统截图，请使用系统截图后粘贴";

struct CaptureOutcome {
  enum class Status {
    captured,     // `bytes` holds the file as written (possibly cut at the read limit)
    cancelled,    // the user cancelled, the tool failed, or no readable picture resulted
    unavailable,  // this way of capturing cannot be started here
  };
  Status status = Status::cancelled;
  std::string bytes;
};

class ScreenCapturer {
 public:
  virtual ~ScreenCapturer() = default;
  // Lets the user select a region and waits for the outcome, however long that takes: run it on
  // the blocking pool, never on a worker or the main thread.
  virtual CaptureOutcome capture_region() = 0;
};

// Asks each capturer in turn until one can be started.
class FirstAvailableCapturer final : public ScreenCapturer {
 public:
  explicit FirstAvailableCapturer(std::vector<std::shared_ptr<ScreenCapturer>> capturers)
      : capturers_(std::move(capturers)) {}
  CaptureOutcome capture_region() override;

 private:
  std::vector<std::shared_ptr<ScreenCapturer>> capturers_;
};

struct RegionToolConfig {
  // Started directly (no shell, no PATH search) with `args` and then the output file's path.
  std::string program = "/usr/bin/gnome-screenshot";
  std::vector<std::string> args = {"-a", "-f"};
  // Where the private capture directory is made; empty: the process's temporary directory.
  std::filesystem::path temp_root;
};

// An interactive region tool that writes the selection to a file. Each capture makes a directory
// of its own (mode 0700), creates the file in it exclusively (mode 0600), reads it after the tool
// exits and removes both, whatever the outcome. An unsuccessful exit, or a file the tool left
// missing or empty, is a cancelled capture.
class RegionToolCapturer final : public ScreenCapturer {
 public:
  explicit RegionToolCapturer(RegionToolConfig config = {}) : config_(std::move(config)) {}
  CaptureOutcome capture_region() override;

 private:
  RegionToolConfig config_;
};

// Reads a captured file without following a symbolic link, and only when it is a regular file:
// at most `limit` bytes, so an oversized file is known as such without being loaded whole. None
// when it is missing, empty or unreadable.
std::optional<std::string> read_capture_file(const std::filesystem::path& path, std::size_t limit);

// The `capture_image` result: {base64, mime} with the MIME type the bytes show, or {cancelled:
// true}; "无法启动系统截图，请使用系统截图后粘贴" when nothing could be started; the image check's
// error for a picture it refuses.
base::Result<base::json> capture_screen_region(ScreenCapturer& capturer);

}  // namespace platform
