// Which of the login window's cookies make the shop's jar.
#include <gtest/gtest.h>

#include "market/login/cookies.hpp"

namespace {

constexpr std::int64_t kNow = 1'700'000'000;

platform::Cookie cookie(std::string name, std::string value, std::string domain,
                        std::optional<std::int64_t> expires_ms = std::nullopt) {
  platform::Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  c.expires_ms = expires_ms;
  return c;
}

TEST(LoginCookies, PickTable) {
  const mtop::Config site;  // gateway h5api.m.goofish.com, bare goofish.com, web www.goofish.com
  struct Case {
    const char* what;
    std::vector<platform::Cookie> cookies;
    mtop::CookieJar jar;
  } cases[] = {
      {"gateway host over bare domain, either order",
       {cookie("_m_h5_tk", "bare", ".goofish.com"), cookie("_m_h5_tk", "gw", "h5api.m.goofish.com"),
        cookie("t", "gw", "h5api.m.goofish.com"), cookie("t", "bare", "goofish.com")},
       {{"_m_h5_tk", "gw"}, {"t", "gw"}}},
      {"bare domain over web host", {cookie("a", "web", "www.goofish.com"), cookie("a", "bare", "goofish.com")}, {{"a", "bare"}}},
      {"equal priority keeps the first", {cookie("a", "1", ".goofish.com"), cookie("a", "2", "goofish.com")}, {{"a", "1"}}},
      {"another site and a subdomain are skipped",
       {cookie("a", "1", ".taobao.com"), cookie("b", "1", "passport.goofish.com"), cookie("c", "1", "evilgoofish.com")},
       {}},
      {"leading dots and upper case", {cookie("a", "1", "..GooFish.COM"), cookie("b", "1", ".WWW.goofish.com")},
       {{"a", "1"}, {"b", "1"}}},
      {"no domain and empty values", {cookie("a", "1", ""), cookie("b", "", "goofish.com"), cookie("c", "1", "...")}, {}},
      {"expired, expiring now (max-age 0) and future",
       {cookie("old", "1", "goofish.com", (kNow - 1) * 1000), cookie("zero", "1", "goofish.com", kNow * 1000 + 999),
        cookie("new", "1", "goofish.com", (kNow + 1) * 1000), cookie("session", "1", "goofish.com")},
       {{"new", "1"}, {"session", "1"}}},
      {"a skipped cookie does not hold the name",
       {cookie("a", "", "h5api.m.goofish.com"), cookie("a", "2", "www.goofish.com")}, {{"a", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(login::pick_login_cookies(c.cookies, site, kNow), c.jar);
  }
}

}  // namespace
