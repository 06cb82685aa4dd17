#include <gtest/gtest.h>

#include "base/url.hpp"

// The parser must split exactly as a browser would, or refuse.
TEST(ParseUrl, Table) {
  struct Case {
    const char* text;
    bool ok;
    const char* scheme = "";
    const char* host = "";
    int port = -1;
    const char* path = "";
  } cases[] = {
      // Plain forms.
      {"https://www.goofish.com/im?x=1#top", true, "https", "www.goofish.com", -1, "/im"},
      {"HTTPS://WWW.GOOFISH.COM/Path", true, "https", "www.goofish.com", -1, "/Path"},
      {"app://localhost/index.html", true, "app", "localhost", -1, "/index.html"},
      {"app://localhost", true, "app", "localhost", -1, ""},
      {"http://127.0.0.1:8080/", true, "http", "127.0.0.1", 8080, "/"},
      {"https://user:pw@goofish.com/", true, "https", "goofish.com", -1, "/"},
      {"https://[::1]:443/", true, "https", "[::1]", 443, "/"},
      {"https://goofish.com:/", true, "https", "goofish.com", -1, "/"},
      {"about:blank", true, "about", "", -1, "blank"},
      {"data:text/html,hi", true, "data", "", -1, "text/html,hi"},
      // The last '@' ends the user information, as in browsers.
      {"https://goofish.com@evil.example/", true, "https", "evil.example", -1, "/"},
      // Refused: read differently by browsers, or broken.
      {"", false},
      {"goofish.com", false},
      {"://x", false},
      {"1https://x", false},
      {"https:goofish.com", false},
      {"https:/goofish.com", false},
      {"https://evil.example\\@goofish.com/", false},
      {"https://goofish.com\\evil", false},
      {" https://goofish.com/", false},
      {"https://goofish.com/\n", false},
      {"https://goo\tfish.com/", false},
      {"https://goofish%2ecom/", false},
      {"https://g\xC3\xB6ofish.com/", false},
      {"https://goofish.com:99999/", false},
      {"https://goofish.com:8x/", false},
      {"https://[::1/", false},
      {"https://[::1]x/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = base::parse_url(c.text);
    ASSERT_EQ(url.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port.has_value() ? int(*url->port) : -1, c.port);
    EXPECT_EQ(url->path, c.path);
  }
}

TEST(ParseUrl, QueryAndFragmentAreSplitOffBeforeTheAuthority) {
  // A '?' or '#' ends the authority: the host is what comes before it.
  auto url = base::parse_url("https://evil.example?@goofish.com/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "evil.example");
  EXPECT_EQ(url->query, "@goofish.com/");
  url = base::parse_url("https://evil.example#@goofish.com");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "evil.example");
  EXPECT_EQ(url->fragment, "@goofish.com");
}

TEST(OpenableHttpsLink, OnlyHttpsWithoutCredentialsInSerialisedForm) {
  struct Case {
    const char* text;
    const char* link;  // nullptr: refused
  } cases[] = {
      {"https://a.example", "https://a.example/"},
      {"HTTPS://A.Example:443/x", "https://a.example/x"},
      {"https://a.example:8443/x?q=1#f", "https://a.example:8443/x?q=1#f"},
      {"https://a.example/a/./b/../c/", "https://a.example/a/c/"},
      {"https://a.example/a/%2E%2e/b", "https://a.example/b"},
      {"https://a.example/..", "https://a.example/"},
      {"https://a.example/\xe7\x9b\xb8?q=\xe6\x9c\xba", "https://a.example/%E7%9B%B8?q=%E6%9C%BA"},
      {"https://a.example/\"<x>\"", "https://a.example/%22%3Cx%3E%22"},
      {"https://@a.example/", "https://a.example/"},
      {"http://a.example/", nullptr},
      {"https://user@a.example/", nullptr},
      {"https://:pw@a.example/", nullptr},
      {"https://user:pw@a.example/", nullptr},
      {"https:a.example", nullptr},
      {"https:///path", nullptr},
      {"https://a.example/ x", nullptr},
      {"javascript:alert(1)", nullptr},
      {"//a.example/x", nullptr},
  };
  for (const auto& c : cases) {
    std::optional<std::string> link = base::openable_https_link(c.text);
    if (c.link == nullptr) {
      EXPECT_FALSE(link) << c.text;
    } else {
      EXPECT_EQ(link, c.link) << c.text;
    }
  }
}
