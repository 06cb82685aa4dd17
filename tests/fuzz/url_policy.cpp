// Navigation policies: a URL the login or official window lets through is an https URL whose host,
// read the way a browser reads it, is on one of the marketplace group's domains; a URL a chat
// window lets through is the embedded interface's own origin. The policies judge the host the
// web view would load, never another one.
#include "app/policies.hpp"
#include "app/windows.hpp"
#include "market/login/sites.hpp"
#include "fuzz.hpp"

namespace {

bool marketplace_host(const fuzz::BrowserUrl& url) {
  for (auto domain : login::MarketplaceDomains{}.domains)
    if (fuzz::on_domain(url.host, domain)) return true;
  return false;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

FUZZ_TARGET(url_policy) {
  const bool marketplace = login::is_marketplace_url(input);
  if (marketplace) {
    auto read = fuzz::browser_read(input);
    FUZZ_CHECK(read && read->scheme == "https" && read->has_host && marketplace_host(*read));
    // The same page over http is never allowed.
    FUZZ_CHECK(!login::is_marketplace_url("http" + std::string(input.substr(5))));
  }
  FUZZ_CHECK(app::official_window_navigation_filter(input) == (input == "about:blank" || marketplace));

  const bool app_origin = windows::chat_window_navigation_filter(input);
  FUZZ_CHECK(app_origin == windows::is_app_origin(input));
  FUZZ_CHECK(app::main_window_navigation_filter(input) == app_origin);
  if (app_origin) {
    auto read = fuzz::browser_read(input);
    // The app scheme's host is opaque to a browser: it keeps its letter case, and any case of
    // "localhost" is served by the same scheme handler.
    FUZZ_CHECK(read && read->scheme == "app" && read->has_host && ascii_iequals(read->host, "localhost") &&
               read->port.empty());
    FUZZ_CHECK(!marketplace);
  }
  FUZZ_CHECK(!windows::deny_new_window(input));
}
