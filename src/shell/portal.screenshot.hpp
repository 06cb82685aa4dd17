#pragma once
// Screen capture on the Linux desktop: the XDG desktop portal's interactive screenshot, and the
// region tool when no portal answers. GLib stays behind this header.
#include <memory>
#include <string>
#include <vector>

#include "platform/screen_capture.hpp"

namespace shell {

struct PortalConfig {
  // The bus to reach the portal on; empty: the user's session bus.
  std::string bus_address;
  std::string bus_name = "org.freedesktop.portal.Desktop";
  std::string object_path = "/org/freedesktop/portal/desktop";
};

// org.freedesktop.portal.Screenshot.Screenshot with interactive=true: the desktop lets the user
// pick a region (or cancel) and answers on the request's Response signal with a file URI. The
// portal writes that file for this request only (where the desktop keeps screenshots); once read
// it is removed, when it is a regular file (a link there is neither followed nor removed).
// Unavailable when there is no bus, no portal or no Screenshot interface.
class PortalScreenshot final : public platform::ScreenCapturer {
 public:
  explicit PortalScreenshot(PortalConfig config = {}) : config_(std::move(config)) {}
  platform::CaptureOutcome capture_region(std::size_t max_bytes) override;

 private:
  PortalConfig config_;
};

// Asks each capturer in turn until one can be started.
class FirstAvailableCapturer final : public platform::ScreenCapturer {
 public:
  explicit FirstAvailableCapturer(std::vector<std::shared_ptr<platform::ScreenCapturer>> capturers)
      : capturers_(std::move(capturers)) {}
  platform::CaptureOutcome capture_region(std::size_t max_bytes) override;

 private:
  std::vector<std::shared_ptr<platform::ScreenCapturer>> capturers_;
};

// The application's capturer: the portal, then the region tool at its fixed path.
std::shared_ptr<platform::ScreenCapturer> make_screen_capturer();

}  // namespace shell
