/*
 * Builds the content-security policy of the embedded pages and the main window's specification.
 * Scripts may come from the app's origin or match a listed digest. Images may come from the
 * origin, data URLs and the configured picture domains. Connections go only to data URLs and the
 * IPC scheme and origin. Objects, frames and base URIs are refused.
 */
#include "app/config.hpp"

#include "app/policies.hpp"

namespace app {

std::string content_security_policy(std::span<const std::string_view> script_digests,
                                    const PolicyConfig& config) {
  std::string script_src = "'self'";
  for (std::string_view digest : script_digests) {
    script_src += ' ';
    script_src += digest;
  }
  std::string img_src = "'self' data:";
  // The bare domain too: the normaliser and the picture helpers accept it, so what they accept
  // is what loads.
  for (std::string_view domain : config.image_cdn_domains) {
    img_src += " https://";
    img_src += domain;
    img_src += " https://*.";
    img_src += domain;
  }
  // For a scheme S and an origin O this gives "data: S O".
  std::string connect_src = "data: ";
  connect_src += config.ipc_scheme;
  connect_src += ' ';
  connect_src += config.ipc_origin;

  std::string policy;
  policy += "default-src 'self'; ";
  policy += "script-src " + script_src + "; ";
  policy += "style-src 'self'; ";
  policy += "img-src " + img_src + "; ";
  policy += "connect-src " + connect_src + "; ";
  policy += "object-src 'none'; ";
  policy += "base-uri 'none'; ";
  policy += "frame-src 'none'";
  return policy;
}

// The main window is not centred, unlike detached windows. It shares their new-window refusal but
// uses its own navigation filter.
platform::WindowSpec main_window_spec() {
  platform::WindowSpec window_spec;
  window_spec.label = std::string(kMainLabel);
  window_spec.url = std::string(kIndexUrl);
  window_spec.title = std::string(base::product::kName);
  window_spec.width = 1380;
  window_spec.height = 900;
  window_spec.min_width = 1050;
  window_spec.min_height = 700;
  window_spec.fit_work_area = true;
  window_spec.background = platform::Rgba{245, 246, 248, 255};
  window_spec.bridge = true;
  window_spec.navigation_filter = main_window_navigation_filter;
  window_spec.new_window_handler = windows::deny_new_window;
  return window_spec;
}

}  // namespace app
