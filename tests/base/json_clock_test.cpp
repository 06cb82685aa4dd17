#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/json.hpp"

using base::json;

TEST(Json, DumpIsCompactWithKeysInByteOrder) {
  json v = {{"b", 1}, {"a", "栗"}, {"B", true}, {"aa", json::array({1, 2})}};
  auto text = base::dump(v);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"B":true,"a":"栗","aa":[1,2],"b":1})");
}

TEST(Json, InvalidUtf8IsAnErrorNotAnException) {
  json v = {{"k", std::string("\xff\xfe")}};
  auto text = base::dump(v);
  ASSERT_FALSE(text.ok());
  EXPECT_FALSE(text.error().empty());
  EXPECT_FALSE(base::parse("{\"k\":\"\xff\"}").ok());
  EXPECT_FALSE(base::parse("{} x").ok());
  // The library alone would stop at a NUL byte and take the text before it.
  EXPECT_FALSE(base::parse(std::string_view("{\"a\":1}\0junk", 12)).ok());
  EXPECT_FALSE(base::parse(std::string_view("[\"a\0b\"]", 7)).ok());
  EXPECT_TRUE(base::parse(R"({"k":1})").ok());
}

TEST(Json, UniqueKeyParseRefusesANameGivenTwiceInAnyObject) {
  struct Case { const char* text; bool ok; } cases[] = {
      {R"({"a":1,"b":2})", true},
      {R"({"a":1,"a":1})", false},
      {R"({"a":{"x":1,"x":2}})", false},
      {R"([{"x":1},{"x":2}])", true},          // one name in two objects
      {R"({"x":{"x":1},"y":{"x":2}})", true},  // the same name at two depths
      {R"({"a":[{"k":1,"k":2}]})", false},
      {R"({"a":1,"b":{},"a":2})", false},      // repeated after a nested object closed
      {R"({"a":1)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(base::parse_unique_keys(c.text).ok(), c.ok) << c.text;
  // The checks of plain parsing hold here too.
  EXPECT_FALSE(base::parse_unique_keys(std::string_view("{\"a\":1}\0{\"a\":2}", 15)).ok());
  EXPECT_FALSE(base::parse_unique_keys(std::string(base::kMaxJsonDepth + 1, '[') +
                                       std::string(base::kMaxJsonDepth + 1, ']')).ok());
  EXPECT_EQ(base::parse_unique_keys(R"({"a":{"b":[1,"2"]}})").value(),
            base::parse(R"({"a":{"b":[1,"2"]}})").value());
}

// Nesting of arrays and objects is bounded: a value nested tens of thousands deep parses
// iteratively but would overflow the stack when it is copied or written.
TEST(Json, NestingDeeperThanTheLimitIsRefused) {
  auto nested = [](int depth, std::string_view open, std::string_view close, std::string_view inner) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  const int limit = base::kMaxJsonDepth;
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {nested(limit, "[", "]", "1"), true},
      {nested(limit + 1, "[", "]", "1"), false},
      {nested(limit / 2, R"({"a":[)", "]}", "1"), true},
      {nested(limit / 2 + 1, R"({"a":[)", "]}", "null"), false},
      {nested(70000, "[", "]", ""), false},
      // Brackets inside strings, escaped quotes included, are text, not nesting.
      {R"({"k":")" + std::string(5000, '[') + R"(\"[[[","n":[[1]]})", true},
      // Siblings do not add up: only depth counts.
      {"[" + nested(limit - 1, "[", "]", "") + "," + nested(limit - 1, "[", "]", "") + "]", true},
  };
  for (const auto& c : cases) {
    auto parsed = base::parse(c.text);
    EXPECT_EQ(parsed.ok(), c.ok) << c.text.substr(0, 40);
    if (parsed.ok()) {
      EXPECT_TRUE(base::dump(*parsed).ok());
    }
  }
}

TEST(Json, StrictIntegerReaders) {
  auto v = base::parse(R"({"one":1,"onef":1.0,"neg":-5,"max":9223372036854775807,
      "over":9223372036854775808,"huge":18446744073709551616,"s":"1","b":true})").value();
  struct Case { const char* key; std::optional<std::int64_t> want; } cases[] = {
      {"one", 1}, {"onef", std::nullopt}, {"neg", -5}, {"max", INT64_MAX},
      {"over", std::nullopt}, {"huge", std::nullopt}, {"s", std::nullopt}, {"b", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base::int_member(v, c.key), c.want) << c.key;
  EXPECT_EQ(base::uint_member(v, "over"), 9223372036854775808ULL);
  EXPECT_EQ(base::uint_member(v, "neg"), std::nullopt);
}

// Reading one integer out of a text without building it gives what parsing the whole text and
// looking the path up gives, and fails on the same texts.
TEST(Json, IntegerAtAPathReadsAsTheParsedValue) {
  const char* texts[] = {
      R"({"record":{"version":3}})",
      R"({"record":{"data":{"version":9,"x":[1,{"version":2}]},"version":7},"ok":true})",
      R"({"record":{"version":1.0}})",
      R"({"record":{"version":-4}})",
      R"({"record":{"version":9223372036854775807}})",
      R"({"record":{"version":9223372036854775808}})",
      R"({"record":{"version":"3"}})",
      R"({"record":{"version":null}})",
      R"({"record":{"version":{"n":1}}})",
      R"({"record":[{"version":3}]})",
      R"({"version":3,"record":{}})",
      R"({"record":{"version":3},"record":{"x":1}})",
      R"({"record":{"version":3},"record":null})",
      R"({"record":{"x":1},"record":{"version":5}})",
      R"({"record":{"version":3,"version":4}})",
      R"({"record":{"version":3,"version":"4"}})",
      R"({"a":{"record":{"version":3}}})",
      R"([{"record":{"version":3}}])",
      R"({"rec\u006frd":{"version":6}})",
      R"(3)",
      R"({})",
      // not JSON: each fails as parsing fails
      R"({"record":{"version":3}} x)",
      R"({"record":{"version":3})",
      R"({"record":{"version":03}})",
      "",
  };
  for (const char* text : texts) {
    const auto parsed = base::parse(text);
    const auto read = base::int_at(text, {"record", "version"});
    ASSERT_EQ(read.ok(), parsed.ok()) << text;
    if (!parsed.ok()) {
      EXPECT_EQ(read.error(), parsed.error()) << text;
      continue;
    }
    const json* record = base::member(*parsed, "record");
    EXPECT_EQ(*read, record ? base::int_member(*record, "version") : std::nullopt) << text;
  }
  EXPECT_FALSE(base::int_at(std::string_view("{\"record\":{\"version\":3}}\0x", 26), {"record", "version"}).ok());
  std::string deep(base::kMaxJsonDepth + 1, '[');
  deep += std::string(base::kMaxJsonDepth + 1, ']');
  EXPECT_EQ(base::int_at(deep, {"a"}).error(), base::parse(deep).error());
  EXPECT_EQ(base::int_at("7", {}).value(), 7);
}

TEST(Clock, Utc8CalendarDays) {
  // 2026-12-13T16:00:00Z is midnight of 2026-12-14 in UTC+8.
  const std::int64_t midnight = 1797177600000;
  EXPECT_EQ(base::utc8_date(midnight), "2026-12-14");
  EXPECT_EQ(base::utc8_date(midnight - 1), "2026-12-13");
  EXPECT_EQ(base::utc8_date(0), "1970-01-01");
  std::int64_t day = 0;
  ASSERT_TRUE(base::parse_day("2026-12-14", day));
  EXPECT_EQ(base::utc8_day_start_ms(day), midnight);
  EXPECT_EQ(base::day_text(day), "2026-12-14");
  for (const char* bad : {"2026-02-29", "2026-13-01", "2026-1-01", "2026-12-00", "20261214", "２０２６-12-14"})
    EXPECT_FALSE(base::parse_day(bad, day)) << bad;
  EXPECT_TRUE(base::parse_day("2024-02-29", day));
}

TEST(Clock, InstalledClockIsWhatNowReads) {
  base::FixedClock fixed(1234);
  {
    base::ScopedClock scope(fixed);
    EXPECT_EQ(base::now_ms(), 1234);
    fixed.advance(10);
    EXPECT_EQ(base::now_ms(), 1244);
  }
  EXPECT_GT(base::now_ms(), 1797000000000);
}
