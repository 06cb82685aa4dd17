#pragma once
// The product sign-in window: the identity provider's authorization page with its WeChat QR code,
// in a window of its own (label product-login) that stays on the few hosts a sign-in needs. When
// the provider sends it to the backend's callback page the window is hidden and the main window
// comes forward; once that page has loaded, every window of the interface hears
// product-login-returned and polls at once.
//
// The window shows outside pages only: it has no page bridge (its description leaves `bridge`
// off), a private data store discarded with it, and it opens no other window.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/url.hpp"
#include "maker/client/backend.hpp"
#include "platform/shell.hpp"

namespace product_auth {

inline constexpr std::string_view kLoginWindowLabel = "product-login";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kCallbackPath = "/v1/auth/callback";
inline constexpr std::string_view kLoginReturnedEvent = "product-login-returned";
inline constexpr std::string_view kLoginWindowTitle = "微信扫码登录 · 栗舍";
inline constexpr int kLoginWindowWidth = 460;
inline constexpr int kLoginWindowHeight = 650;

inline constexpr const char* kLoginUrlInvalid = "登录地址无效";
inline constexpr const char* kLoginUrlUntrusted = "登录地址不受信任";

// The hosts the window may show, compared as exact texts (no sub-domains).
struct LoginHosts {
  std::string backend;      // the callback page's host: the backend base URL's host
  std::string tenant;       // the identity provider's tenant
  std::string wechat_mp;    // WeChat's official-accounts platform
  std::string wechat_open;  // WeChat's open platform

  static LoginHosts of(const maker::Backend& backend);
};

// The authorization page an attempt may open: https on the tenant host, no port but the default,
// no user name or password, the path exactly "/oidc/auth", no fragment (the query is the
// provider's). "登录地址无效" for text that is not a URL, "登录地址不受信任" for any other page.
base::Result<base::Url> is_trusted_authorization_url(std::string_view text, const LoginHosts& hosts);

// What the window may do with a navigation.
enum class Navigation { refuse, allow, callback };

// https without user name, password or a port other than the default, to the tenant or one of
// WeChat's hosts (any path), or to the backend host on exactly the callback path (any query,
// which is `callback`). Everything else is refused.
Navigation judge_login_navigation(std::string_view url, const LoginHosts& hosts);

// The window's navigation filter: the judgement above; at the callback it also hides the window
// and focuses main (failures ignored) and lets the navigation go ahead.
bool login_navigation_filter(platform::Shell& shell, const LoginHosts& hosts, std::string_view url);

// The window's load-finished handler: a finished page on the backend host sends
// product-login-returned {} to every window (a failure is ignored).
void emit_login_returned(platform::Shell& shell, const LoginHosts& hosts, std::string_view url);

// Destroys the window when there is one; a failure is ignored.
void close_login_window(platform::Shell& shell);

// The window's description: first page `url`, the title and size above, not resizable, private
// data, the filter and load handler above, new windows refused.
platform::WindowSpec login_window_spec(platform::Shell& shell, const LoginHosts& hosts, std::string url);

}  // namespace product_auth
