#include "maker/product_auth/login_window.hpp"

namespace product_auth {
namespace {

// A written default port counts as none.
bool default_port(const base::Url& url) { return !url.port || *url.port == 443; }

// An https URL with no credentials of its own and no odd port.
bool plain_https(const base::Url& url) {
  return url.scheme == "https" && url.has_authority && url.userinfo.empty() && default_port(url);
}

}  // namespace

LoginHosts LoginHosts::of(const maker::Backend& backend) {
  const maker::Config& c = backend.config();
  return LoginHosts{backend.host(), c.tenant_host, c.wechat_mp_host, c.wechat_open_host};
}

base::Result<base::Url> is_trusted_authorization_url(std::string_view text, const LoginHosts& hosts) {
  std::optional<base::Url> url = base::parse_url(text);
  if (!url) return base::fail(kLoginUrlInvalid);
  // The strict reader keeps user name and password together; either makes it untrusted.
  if (!plain_https(*url) || url->host != hosts.tenant || url->path != "/oidc/auth" ||
      !url->fragment.empty() || text.find('#') != std::string_view::npos) {
    return base::fail(kLoginUrlUntrusted);
  }
  return std::move(*url);
}

Navigation judge_login_navigation(std::string_view text, const LoginHosts& hosts) {
  std::optional<base::Url> url = base::parse_url(text);
  if (!url || !plain_https(*url) || url->host.empty()) return Navigation::refuse;
  if (url->host == hosts.tenant || url->host == hosts.wechat_mp || url->host == hosts.wechat_open) {
    return Navigation::allow;
  }
  if (url->host == hosts.backend && url->path == kCallbackPath) return Navigation::callback;
  return Navigation::refuse;
}

bool login_navigation_filter(platform::Shell& shell, const LoginHosts& hosts, std::string_view url) {
  switch (judge_login_navigation(url, hosts)) {
    case Navigation::refuse:
      return false;
    case Navigation::allow:
      return true;
    case Navigation::callback: {
      // The user is done with the QR code: the workspace comes forward while the backend's page
      // loads and the poll completes the sign-in.
      const std::string login(kLoginWindowLabel);
      const std::string main(kMainWindowLabel);
      if (shell.exists(login)) (void)shell.hide(login);
      if (shell.exists(main)) (void)shell.focus(main);
      return true;
    }
  }
  return false;
}

void emit_login_returned(platform::Shell& shell, const LoginHosts& hosts, std::string_view text) {
  std::optional<base::Url> url = base::parse_url(text);
  if (!url || url->host.empty() || url->host != hosts.backend) return;
  (void)shell.emit(kLoginReturnedEvent, base::json::object());
}

void close_login_window(platform::Shell& shell) {
  const std::string login(kLoginWindowLabel);
  if (shell.exists(login)) (void)shell.destroy(login);
}

platform::WindowSpec login_window_spec(platform::Shell& shell, const LoginHosts& hosts, std::string url) {
  platform::WindowSpec window_spec;
  window_spec.label = std::string(kLoginWindowLabel);
  window_spec.url = std::move(url);
  window_spec.title = std::string(kLoginWindowTitle);
  window_spec.width = kLoginWindowWidth;
  window_spec.height = kLoginWindowHeight;
  window_spec.resizable = false;
  // The provider's and WeChat's cookies live only as long as the window.
  window_spec.private_data = true;
  window_spec.navigation_filter = [&shell, hosts](std::string_view target) {
    return login_navigation_filter(shell, hosts, target);
  };
  // The provider's pages never open windows of this application (the same refusal as
  // windows::deny_new_window, which belongs to the application layer above this module).
  window_spec.new_window_handler = [](std::string_view) { return false; };
  window_spec.on_load_finished = [&shell, hosts](std::string_view page) {
    emit_login_returned(shell, hosts, page);
  };
  return window_spec;
}

}  // namespace product_auth
