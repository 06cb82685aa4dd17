#pragma once
// The marketplace's sites as the login and official windows see them: which pages those windows
// may show, and how a shop's stored jar becomes the cookies of its official window.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "market/mtop/mtop.hpp"
#include "platform/shell.hpp"

namespace login {

// The marketplace group's sites that its login and official windows may show: the marketplace's
// web domain, the parent shopping site's and the payment service's, each with its subdomains.
struct MarketplaceDomains {
  std::array<std::string_view, 3> domains = {"goofish.com", "taobao.com", "alipay.com"};
};

// True when the URL is https, has a host, and the host is one of the domains or ends with "."
// and one of them. Port, user information, path, query and fragment are not examined. A host
// with a trailing dot or a look-alike glued to the domain's letters is not a match.
bool is_marketplace_url(std::string_view url, const MarketplaceDomains& sites = {});

// One cookie per jar entry, in the jar's order, as the shop's official window gets them: for all
// hosts of the marketplace's web domain, path "/", Secure, HttpOnly only for `cookie2` and
// `_tb_token_`, no expiry (session cookies) and no SameSite.
std::vector<platform::Cookie> official_window_cookies(const mtop::CookieJar& jar,
                                                      const mtop::Config& site = {});

// The marketplace's web chat page, where the official window goes once its cookies are set.
std::string official_chat_url(const mtop::Config& site = {});

}  // namespace login
