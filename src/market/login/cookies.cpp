/*
 * Chooses which of the login window's cookies make up a shop's cookie jar. pick_login_cookies
 * ranks each cookie's domain against three hosts from the site config, drops empty and expired
 * cookies, and keeps per name the value of the highest rank. read_login_cookies fetches the
 * window's cookies through the shell under a time limit, then picks them against the current time
 * in seconds.
 */
#include "market/login/cookies.hpp"

#include <map>
#include <string>

#include "base/ascii.hpp"
#include "base/clock.hpp"
#include "base/url.hpp"

namespace login {
namespace {

std::string host_of(std::string_view url) {
  auto parsed = base::parse_url(url);
  return parsed ? parsed->host : std::string();
}

std::string normalized_domain(std::string_view domain) {
  while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  std::string out(domain);
  for (char& c : out) c = base::ascii_lower(c);
  return out;
}

}  // namespace

mtop::CookieJar pick_login_cookies(const std::vector<platform::Cookie>& cookies, const mtop::Config& site,
                                   std::int64_t now_seconds) {
  const std::string gateway_host = host_of(site.gateway_url);
  const std::string bare_domain = normalized_domain(site.web_domain);
  const std::string web_host = host_of(site.web_origin);
  auto priority = [&](const std::string& domain) {
    // Guards against an empty domain matching an empty configured host and ranking high.
    if (domain.empty()) return 0;
    if (domain == gateway_host) return 3;
    if (domain == bare_domain) return 2;
    if (domain == web_host) return 1;
    return 0;
  };

  std::map<std::string, int> taken;  // name -> priority it was taken with
  mtop::CookieJar jar;
  for (const platform::Cookie& cookie : cookies) {
    const int rank = priority(normalized_domain(cookie.domain));
    if (rank == 0 || cookie.value.empty()) continue;
    // libsoup folds a max-age into the expiry, so a max-age of zero or less arrives as an expiry
    // that is not in the future and is skipped here with the expired ones.
    if (cookie.expires_ms) {
      std::int64_t ms = *cookie.expires_ms;
      // Floors milliseconds to seconds in both signs, e.g. 1999 gives 1 and -1500 gives -2; an
      // expiry in the current second counts as expired.
      std::int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
      if (seconds <= now_seconds) continue;
    }
    auto [it, fresh] = taken.try_emplace(cookie.name, rank);
    if (!fresh) {
      // A lower or equal rank keeps the earlier value: rank 2 then rank 3 replaces, rank 2 again
      // does not.
      if (rank <= it->second) continue;
      it->second = rank;
    }
    jar[cookie.name] = cookie.value;
  }
  return jar;
}

base::Result<mtop::CookieJar> read_login_cookies(platform::Shell& shell, const mtop::Config& site,
                                                 std::chrono::milliseconds limit) {
  base::Result<std::vector<platform::Cookie>> cookies = shell.cookies(std::string(kLoginLabel), limit);
  // Fixed text, so neither cookie contents nor shell details reach the error.
  if (!cookies.ok()) return base::fail("无法读取登录窗口 Cookie");
  return pick_login_cookies(*cookies, site, base::now_ms() / 1000);
}

}  // namespace login
