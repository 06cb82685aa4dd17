#pragma once
// The application's built-in configuration: identity, the window that exists at start, the
// content-security policy of the embedded pages and which windows hold the page bridge. Nothing
// here changes while the application runs.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "base/product.hpp"
#include "market/normalize.hpp"
#include "platform/shell.hpp"

namespace app {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kIndexUrl = "app://localhost/index.html";

// Sources of the policy that depend on the marketplace and on the shell.
struct PolicyConfig {
  // The marketplace's two image CDN domains; images load over https from them and their
  // subdomains.
  std::array<std::string_view, 2> image_cdn_domains = normalize::kImageCdnDomains;
  // The shell's IPC scheme and its origin over http, kept in connect-src.
  std::string_view ipc_scheme = "ipc:";
  std::string_view ipc_origin = "http://ipc.localhost";
};

// The policy of every page of the embedded interface: eight directives in a fixed order, with
// one "'sha256-…'" source per script asset added to script-src.
std::string content_security_policy(std::span<const std::string_view> script_digests,
                                    const PolicyConfig& config = {});

// The main window: 1380 × 900, or the monitor's work area where that is smaller, at least
// 1050 × 700, #f5f6f8 until painted, titled "栗舍", kept on the embedded interface.
platform::WindowSpec main_window_spec();

}  // namespace app
