#include <gtest/gtest.h>

#include "base/text.hpp"

using base::json;

TEST(JsonText, OnlyStringMembersAreRead) {
  json v = {{"name", 5}, {"nil", nullptr}, {"s", "  x "}, {"arr", json::array({"a"})}};
  EXPECT_EQ(base::json_text(v, "name"), "");
  EXPECT_EQ(base::json_text(v, "nil"), "");
  EXPECT_EQ(base::json_text(v, "arr"), "");
  EXPECT_EQ(base::json_text(v, "missing"), "");
  EXPECT_EQ(base::json_text(v, "s"), "  x ");
  EXPECT_EQ(base::json_text(json::array({"name"}), "name"), "");
  EXPECT_EQ(base::json_text(v, "NAME"), "");
}

TEST(RequiredText, Table) {
  const std::string li = "栗";  // 3 bytes
  std::string han33, han34;
  for (int i = 0; i < 33; ++i) han33 += li;
  han34 = han33 + li;
  struct Case {
    json value;
    std::size_t limit;
    bool ok;
    std::string expect;
  } cases[] = {
      {{{"accountId", "  live-1  "}}, 100, true, "live-1"},
      {{{"accountId", "\t\n live-1\r\v\f"}}, 100, true, "live-1"},
      {{{"accountId", "\u3000\u3000id\u3000"}}, 100, true, "id"},
      {{{"accountId", "\u00a0\u2003id\u205f"}}, 100, true, "id"},
      {{{"accountId", ""}}, 100, false, ""},
      {{{"accountId", "   "}}, 100, false, ""},
      {{{"accountId", "\u3000\u3000"}}, 100, false, ""},
      {{{"accountId", 5}}, 100, false, ""},
      {{{"other", "x"}}, 100, false, ""},
      {{{"accountId", han33}}, 100, true, han33},          // 99 bytes
      {{{"accountId", han34}}, 100, false, ""},            // 102 bytes
      {{{"accountId", std::string(100, 'a')}}, 100, true, std::string(100, 'a')},
      {{{"accountId", " " + std::string(100, 'a') + " "}}, 100, true, std::string(100, 'a')},
      {{{"accountId", std::string(101, 'a')}}, 100, false, ""},
      // Characters that are not White_Space stay (zero-width space U+200B).
      {{{"accountId", "\u200bid"}}, 100, true, "\u200bid"},
  };
  for (const auto& c : cases) {
    auto r = base::required_text(c.value, "accountId", c.limit);
    EXPECT_EQ(r.ok(), c.ok) << c.value.dump();
    if (c.ok && r.ok()) {
      EXPECT_EQ(*r, c.expect);
    }
    if (!c.ok && !r.ok()) {
      EXPECT_EQ(r.error(), "accountId 不能为空且不能超过 100 字节");
    }
  }
}

TEST(Trim, LeavesInvalidUtf8Alone) {
  EXPECT_EQ(base::trim(" \xff "), "\xff");
  EXPECT_EQ(base::trim("\xe3\x80"), "\xe3\x80");  // truncated ideographic space is not space
  EXPECT_EQ(base::trim(""), "");
}

TEST(Trim, EveryWhiteSpaceCharacterAndItsNeighbours) {
  const char* spaces[] = {"\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00a0", "\u1680", "\u2000", "\u2005",
                          "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  for (const char* sp : spaces) {
    for (const char* body : {"栗", "a", "机身 1"}) {
      const std::string padded = std::string(sp) + body + sp;
      EXPECT_EQ(base::trim(padded), body) << padded;
    }
  }
  // Characters sharing a first or last byte with a White_Space character stay.
  for (const char* kept : {"\u200b", "\u2010", "\u3001", "\u00a1", "\u1681", "\u205e", "\u2030", "\u3080", "\x01", "\x7f"}) {
    const std::string text = std::string(kept) + "x" + kept;
    EXPECT_EQ(base::trim(text), text) << text;
  }
}

TEST(Utf8, ValidityAndPrefix) {
  EXPECT_TRUE(base::valid_utf8("栗舍 ok"));
  EXPECT_FALSE(base::valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(base::valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(base::valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(base::valid_utf8("\xe6\xa0"));          // truncated
  EXPECT_FALSE(base::valid_utf8("\xe1\x80" "A"));       // not a continuation
  EXPECT_FALSE(base::valid_utf8("\xe0\x80\x80"));      // overlong
  EXPECT_TRUE(base::valid_utf8("\xe0\xa0\x80\xed\x9f\xbf\xef\xbf\xbf\xe1\x80\x80"));
  EXPECT_EQ(base::utf8_prefix("栗舍", 4), "栗");
  EXPECT_EQ(base::utf8_prefix("栗舍", 6), "栗舍");
  EXPECT_EQ(base::utf8_length("栗舍a"), 3u);
}
