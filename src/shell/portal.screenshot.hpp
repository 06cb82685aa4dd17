#pragma once
// Screen capture on the Linux desktop: the XDG desktop portal's interactive screenshot, and the
// region tool when no portal answers. GLib stays behind this header.
#include <memory>
#include <string>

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
// file is the user's (the portal saves it where the desktop keeps screenshots): it is read and
// left in place. Unavailable when there is no bus, no portal or no Screenshot interface.
class PortalScreenshot final : public platform::ScreenCapturer {
 public:
  explicit PortalScreenshot(PortalConfig config = {}) : config_(std::move(config)) {}
  platform::CaptureOutcome capture_region() override;

 private:
  PortalConfig config_;
};

// The application's capturer: the portal, then the region tool at its fixed path.
std::shared_ptr<platform::ScreenCapturer> make_screen_capturer();

}  // namespace shell
