#include "shell/gio.opener.hpp"

#include <gio/gio.h>

#include <string>

#include "base/url.hpp"
#include "shell/glib.refs.hpp"

namespace shell {

base::Status GioOpener::open(std::string_view url) {
  std::optional<std::string> link = base::openable_https_link(url);
  if (!link) return base::fail("链接无效");
  bool launched = false;
  auto launch = [&] {
    ErrorSlot error;
    // GIO's message may quote the URL; it is dropped with the slot.
    launched = g_app_info_launch_default_for_uri(link->c_str(), nullptr, error.out()) != FALSE;
  };
  if (run_on_main_) {
    if (!run_on_main_(launch)) return base::fail("无法启动默认浏览器");
  } else {
    launch();
  }
  if (!launched) return base::fail("无法启动默认浏览器");
  return base::ok();
}

}  // namespace shell
