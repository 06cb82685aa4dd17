// Cookie validation and the import of pasted cookie texts.
#include <gtest/gtest.h>

#include "market/mtop/mtop.hpp"

namespace {

// Expected whenever a required cookie is absent or empty. It is also expected when unb is not bare
// digits: a sign, a letter or an inner space all give this text rather than kInvalid.
constexpr const char* kMissing = "缺少 unb、cookie2 或 _m_h5_tk，请完成官方网页登录";
// Expected for a bad name, a control character in a value, or a leftover header prefix. It is
// fixed text, so it never repeats what was pasted.
constexpr const char* kInvalid = "Cookie 包含无效字段";
// The smallest text that passes; header cases append to it, so any failure comes from the appended
// piece alone.
const std::string kRequired = "unb=2200123; cookie2=c2; _m_h5_tk=tk_1";

// One table row: a null error means success is expected, and jar must then equal the result
// exactly. On failure jar is not looked at.
struct ImportCase {
  const char* what;
  std::string text;
  const char* error;  // nullptr: success
  mtop::CookieJar jar = {};
};

template <std::size_t N>
void check(const ImportCase (&cases)[N]) {
  for (const auto& c : cases) {
    auto r = mtop::parse_cookie_import(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
    } else {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      EXPECT_EQ(*r, c.jar) << c.what;
    }
  }
}

TEST(CookieImport, HeaderForm) {
  // Each piece is split at its first '=' only and empty pieces are skipped. ASCII and ideographic
  // white space around names and values is trimmed, and a later duplicate replaces an earlier one.
  // A piece without '=' has its own format error, distinct from kInvalid.
  const ImportCase cases[] = {
      {"plain", kRequired, nullptr, {{"_m_h5_tk", "tk_1"}, {"cookie2", "c2"}, {"unb", "2200123"}}},
      {"value keeps later =", kRequired + "; sig=a=b==", nullptr,
       {{"_m_h5_tk", "tk_1"}, {"cookie2", "c2"}, {"sig", "a=b=="}, {"unb", "2200123"}}},
      {"trailing and doubled ;", ";;" + kRequired + ";; ;", nullptr,
       {{"_m_h5_tk", "tk_1"}, {"cookie2", "c2"}, {"unb", "2200123"}}},
      {"trimmed names and values", "  unb = 2200123 ;\tcookie2=\u3000c2 ;_m_h5_tk=tk_1\n", nullptr,
       {{"_m_h5_tk", "tk_1"}, {"cookie2", "c2"}, {"unb", "2200123"}}},
      {"later wins", kRequired + "; cookie2=again", nullptr,
       {{"_m_h5_tk", "tk_1"}, {"cookie2", "again"}, {"unb", "2200123"}}},
      {"empty other value", kRequired + "; x=", nullptr,
       {{"_m_h5_tk", "tk_1"}, {"cookie2", "c2"}, {"unb", "2200123"}, {"x", ""}}},
      {"header name left in", "Cookie: " + kRequired, kInvalid},
      {"piece without =", kRequired + "; junk", "Cookie 格式错误"},
      {"empty text", "", kMissing},
      {"blank text", " \u3000 ", kMissing},
      {"missing cookie2", "unb=1; _m_h5_tk=t", kMissing},
      {"empty token", "unb=1; cookie2=c; _m_h5_tk=", kMissing},
      {"signed unb", "unb=+1; cookie2=c; _m_h5_tk=t", kMissing},
      {"unb with letter", "unb=12a; cookie2=c; _m_h5_tk=t", kMissing},
      {"unb with inner space", "unb=1 2; cookie2=c; _m_h5_tk=t", kMissing},
      {"name with dot", kRequired + "; a.b=1", kInvalid},
      {"empty name", kRequired + "; =1", kInvalid},
      {"control char in value", kRequired + "; a=x\x01y", kInvalid},
      {"C1 control in value", kRequired + "; a=x\u0085y", kInvalid},
      {"spaces, commas, = and CJK allowed", kRequired + "; a=x y,=中", nullptr,
       {{"_m_h5_tk", "tk_1"}, {"a", "x y,=中"}, {"cookie2", "c2"}, {"unb", "2200123"}}},
  };
  check(cases);
}

TEST(CookieImport, JsonForm) {
  auto req = [](const std::string& extra) {
    // Builds the three required cookies with a leading-dot domain, a subdomain and no domain, all
    // of which are kept; extra is spliced in before the closing bracket.
    return "[{\"name\":\"unb\",\"value\":\"2200123\",\"domain\":\".goofish.com\"},"
           "{\"name\":\"cookie2\",\"value\":\"c2\",\"domain\":\"www.goofish.com\",\"path\":\"/\"},"
           "{\"name\":\"_m_h5_tk\",\"value\":\"tk_1\"}" +
           extra + "]";
  };
  const mtop::CookieJar base{{"_m_h5_tk", "tk_1"}, {"cookie2", "c2"}, {"unb", "2200123"}};
  // Copies base and sets one key, so a case states its expected jar as base plus one pair, or base
  // with one value replaced.
  auto with = [&](std::string k, std::string v) {
    auto j = base;
    j[k] = v;
    return j;
  };
  // Elements whose domain names another site are skipped before any check, so even malformed ones
  // pass; a look-alike prefix or suffix counts as another site. Leading dots are stripped,
  // matching is case-sensitive, and a non-string domain is not filtered. Values must be strings
  // and are kept untrimmed.
  const ImportCase cases[] = {
      {"plain", req(""), nullptr, base},
      {"surrounding white space", "\n  " + req("") + " \u3000", nullptr, base},
      {"other sites skipped, even malformed",
       req(",{\"name\":\"x\",\"value\":\"1\",\"domain\":\"taobao.com\"},{\"domain\":\"evilgoofish.com\"},"
           "{\"domain\":\"goofish.com.evil\",\"value\":1}"),
       nullptr, base},
      {"dots stripped", req(",{\"name\":\"d\",\"value\":\"1\",\"domain\":\"...goofish.com\"}"), nullptr, with("d", "1")},
      {"non-string domain passes", req(",{\"name\":\"n\",\"value\":\"1\",\"domain\":5}"), nullptr, with("n", "1")},
      {"values untrimmed", req(",{\"name\":\"s\",\"value\":\" v \"}"), nullptr, with("s", " v ")},
      {"later wins", req(",{\"name\":\"cookie2\",\"value\":\"again\"}"), nullptr, with("cookie2", "again")},
      {"non-object element", req(",7"), "Cookie 缺少 name"},
      {"missing value", req(",{\"name\":\"v\"}"), "Cookie 缺少 value"},
      {"numeric value", req(",{\"name\":\"v\",\"value\":1}"), "Cookie 缺少 value"},
      {"missing name", req(",{\"value\":\"1\",\"domain\":\"goofish.com\"}"), "Cookie 缺少 name"},
      {"not an array", "[1,", "Cookie JSON 格式错误"},
      {"trailing text", req("") + "x", "Cookie JSON 格式错误"},
      {"empty array", "[]", kMissing},
      {"case-sensitive domain", "[{\"name\":\"unb\",\"value\":\"1\",\"domain\":\"GOOFISH.COM\"}]", kMissing},
      {"bad name", req(",{\"name\":\"a b\",\"value\":\"1\"}"), kInvalid},
  };
  check(cases);
}

TEST(CookieImport, SizeLimitCountsBytes) {
  // Pads the valid text with 'p' to exactly 64000 bytes, the largest size accepted; one byte more
  // gives the length error. size() counts bytes, not characters.
  std::string text = kRequired + "; pad=";
  std::string exact = text + std::string(64000 - text.size(), 'p');
  ASSERT_EQ(exact.size(), 64000u);
  EXPECT_TRUE(mtop::parse_cookie_import(exact).ok());
  auto r = mtop::parse_cookie_import(exact + "p");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cookie 内容过长");
}

TEST(CookieValidation, ErrorsNeverCarryTheCookies) {
  // cookie2 carries a control byte. The error must be the fixed kInvalid text and must not contain
  // the value.
  mtop::CookieJar j{{"unb", "1"}, {"cookie2", "topsecret\x01"}, {"_m_h5_tk", "t"}};
  auto r = mtop::validate_cookies(j);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kInvalid);
  EXPECT_EQ(r.error().find("topsecret"), std::string::npos);
  // An empty value is accepted for a cookie outside the required three.
  EXPECT_TRUE(mtop::validate_cookies({{"unb", "1"}, {"cookie2", "c"}, {"_m_h5_tk", "t"}, {"empty", ""}}).ok());
  // Undecodable bytes could never be written back out as JSON.
  EXPECT_FALSE(mtop::validate_cookies({{"unb", "1"}, {"cookie2", "c\xff"}, {"_m_h5_tk", "t"}}).ok());
}

}  // namespace
