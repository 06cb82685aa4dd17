#include "app/policies.hpp"

#include "app/windows.hpp"
#include "base/url.hpp"

namespace login {

bool is_marketplace_url(std::string_view url, const MarketplaceDomains& sites) {
  auto parsed = base::parse_url(url);
  if (!parsed || parsed->scheme != "https" || parsed->host.empty()) return false;
  std::string_view host = parsed->host;
  for (std::string_view domain : sites.domains) {
    if (host == domain) return true;
    if (host.size() > domain.size() && host.ends_with(domain) &&
        host[host.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace login

namespace app {

bool official_window_navigation_filter(std::string_view url) {
  return url == "about:blank" || login::is_marketplace_url(url);
}

bool main_window_navigation_filter(std::string_view url) { return windows::is_app_origin(url); }

}  // namespace app

namespace windows {

bool chat_window_navigation_filter(std::string_view url) { return is_app_origin(url); }

bool deny_new_window(std::string_view) { return false; }

}  // namespace windows
