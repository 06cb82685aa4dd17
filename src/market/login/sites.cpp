#include "market/login/sites.hpp"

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

std::vector<platform::Cookie> official_window_cookies(const mtop::CookieJar& jar,
                                                      const mtop::Config& site) {
  std::vector<platform::Cookie> out;
  out.reserve(jar.size());
  for (const auto& [name, value] : jar) {
    out.push_back(platform::Cookie{.name = name,
                                   .value = value,
                                   .domain = "." + site.web_domain,
                                   .path = "/",
                                   .secure = true,
                                   .http_only = name == "cookie2" || name == "_tb_token_"});
  }
  return out;
}

std::string official_chat_url(const mtop::Config& site) { return site.web_origin + "/im"; }

}  // namespace login
