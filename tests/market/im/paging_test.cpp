/*
 * Tests the paging helpers an account record uses to walk a list downward by cursor: page_cursor
 * reads the stored state under a key, check_page validates a fetched page against the cursor that
 * was requested, store_page_state writes the state, and replaces_page_state decides whether a
 * refresh's page may overwrite it. The cursor is stored as decimal text and read back as a number,
 * so a stored page round-trips to the next request. int_field is the strict integer reader these
 * rely on, and it returns 0 for anything it cannot read.
 */
#include <gtest/gtest.h>

#include "market/im/paging.hpp"

using base::json;

namespace {

// A discarded value marks a field to leave out, so the cases can tell a missing field apart from a
// null one.
json state(json has_more, json next) {
  json s = json::object();
  if (!has_more.is_discarded()) s["hasMore"] = has_more;
  if (!next.is_discarded()) s["nextCursor"] = next;
  return json{{"sessionPage", s}};
}
const json kAbsent = json(json::value_t::discarded);

}  // namespace

TEST(ImPaging, CursorOfStoredState) {
  constexpr const char* kBad = "分页游标无效，请先更新";
  struct Case {
    const char* name;
    json record;
    bool continuation;
    base::Result<std::optional<std::int64_t>> expected;
  };
  // With continuation false the stored state is ignored and kFirstCursor is returned; a missing or
  // null state also starts from kFirstCursor. Only the boolean false for hasMore means the list is
  // complete (an empty optional, cursor unread); a missing hasMore or the text "false" means more.
  // The cursor must then be text of a decimal integer, a plus sign allowed, from 1 up to
  // 9007199254740990; a value of 9007199254740991 already fails.
  const std::vector<Case> cases = {
      {"never paged", json::object(), true, std::optional<std::int64_t>(im::kFirstCursor)},
      {"null state", json{{"sessionPage", nullptr}}, true, std::optional<std::int64_t>(im::kFirstCursor)},
      {"refresh ignores state", state(true, "garbage"), false, std::optional<std::int64_t>(im::kFirstCursor)},
      {"complete list", state(false, "0"), true, std::optional<std::int64_t>()},
      {"complete list, cursor never read", state(false, 5), true, std::optional<std::int64_t>()},
      {"more", state(true, "42"), true, std::optional<std::int64_t>(42)},
      {"plus sign", state(true, "+42"), true, std::optional<std::int64_t>(42)},
      {"largest continuation", state(true, "9007199254740990"), true,
       std::optional<std::int64_t>(9007199254740990)},
      {"hasMore missing", state(kAbsent, "7"), true, std::optional<std::int64_t>(7)},
      {"hasMore as text false", state("false", "7"), true, std::optional<std::int64_t>(7)},
      {"hasMore as text false, bad cursor", state("false", "0"), true, base::fail(kBad)},
      {"trailing space", state(true, "42 "), true, base::fail(kBad)},
      {"empty", state(true, ""), true, base::fail(kBad)},
      {"lone minus", state(true, "-"), true, base::fail(kBad)},
      {"zero", state(true, "0"), true, base::fail(kBad)},
      {"negative", state(true, "-5"), true, base::fail(kBad)},
      {"first cursor", state(true, "9007199254740991"), true, base::fail(kBad)},
      {"overflow", state(true, "99999999999999999999"), true, base::fail(kBad)},
      {"number instead of text", state(true, 42), true, base::fail(kBad)},
      {"missing cursor", state(true, kAbsent), true, base::fail(kBad)},
      {"full-width digits", state(true, "４２"), true, base::fail(kBad)},
  };
  for (const auto& c : cases) {
    auto got = im::page_cursor(c.record, "sessionPage", c.continuation);
    ASSERT_EQ(got.ok(), c.expected.ok()) << c.name;
    if (got.ok())
      EXPECT_EQ(*got, *c.expected) << c.name;
    else
      EXPECT_EQ(got.error(), c.expected.error()) << c.name;
  }
}

TEST(ImPaging, CheckOfReturnedPage) {
  constexpr const char* kNoState = "分页状态缺失，请重试更新";
  constexpr const char* kStuck = "分页游标未前进，请重试更新";
  struct Case {
    const char* name;
    json body;
    std::int64_t requested;
    const char* error;  // nullptr: passes
    std::int64_t next;
    bool more;
  };
  // hasMore must be a real boolean, or the error is the missing-state one. With more, nextCursor,
  // as a number or digit text, must lie strictly between 0 and the requested cursor, or paging
  // counts as stuck; 123.0 reads as 0. With no more, the cursor is taken as given, 0 when absent,
  // even if negative or unmoved.
  const std::vector<Case> cases = {
      {"more, moved", {{"hasMore", true}, {"nextCursor", 100}}, 200, nullptr, 100, true},
      {"more, cursor as text", {{"hasMore", true}, {"nextCursor", "123"}}, 200, nullptr, 123, true},
      {"more, cursor 1", {{"hasMore", true}, {"nextCursor", 1}}, 2, nullptr, 1, true},
      {"end, no cursor", {{"hasMore", false}}, 200, nullptr, 0, false},
      {"end, cursor not moved", {{"hasMore", false}, {"nextCursor", 900}}, 200, nullptr, 900, false},
      {"end, negative cursor", {{"hasMore", false}, {"nextCursor", -3}}, 200, nullptr, -3, false},
      {"more, same cursor", {{"hasMore", true}, {"nextCursor", 200}}, 200, kStuck, 0, false},
      {"more, larger cursor", {{"hasMore", true}, {"nextCursor", 201}}, 200, kStuck, 0, false},
      {"more, zero", {{"hasMore", true}, {"nextCursor", 0}}, 200, kStuck, 0, false},
      {"more, negative", {{"hasMore", true}, {"nextCursor", -1}}, 200, kStuck, 0, false},
      {"more, fractional counts as 0", {{"hasMore", true}, {"nextCursor", 123.0}}, 200, kStuck, 0, false},
      {"more, no cursor", {{"hasMore", true}}, 200, kStuck, 0, false},
      {"hasMore missing", {{"nextCursor", 5}}, 200, kNoState, 0, false},
      {"hasMore null", {{"hasMore", nullptr}}, 200, kNoState, 0, false},
      {"hasMore number", {{"hasMore", 1}}, 200, kNoState, 0, false},
      {"hasMore text", {{"hasMore", "true"}}, 200, kNoState, 0, false},
      {"body not an object", json::array(), 200, kNoState, 0, false},
  };
  for (const auto& c : cases) {
    // The records are expected back unchanged in the page.
    std::vector<json> records{json{{"id", "a"}}, json{{"id", "b"}}};
    auto page = im::check_page(records, c.body, c.requested);
    if (c.error) {
      ASSERT_FALSE(page.ok()) << c.name;
      EXPECT_EQ(page.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(page.ok()) << c.name << ": " << page.error();
    EXPECT_EQ(page->records, records) << c.name;
    EXPECT_EQ(page->next_cursor, c.next) << c.name;
    EXPECT_EQ(page->has_more, c.more) << c.name;
  }
}

TEST(ImPaging, StoredState) {
  json record{{"id", "acc"}};
  // The cursor is stored as text, negative values included.
  im::store_page_state(record, "sessionPage", 0, false, false);
  EXPECT_EQ(record["sessionPage"], (json{{"hasMore", false}, {"nextCursor", "0"}}));
  // Without overwrite an existing state stays, whatever the new page says.
  im::store_page_state(record, "sessionPage", 77, true, false);
  EXPECT_EQ(record["sessionPage"], (json{{"hasMore", false}, {"nextCursor", "0"}}));
  im::store_page_state(record, "sessionPage", -12, true, true);
  EXPECT_EQ(record["sessionPage"], (json{{"hasMore", true}, {"nextCursor", "-12"}}));
  // A null state counts as none.
  json other{{"messagePage", nullptr}};
  im::store_page_state(other, "messagePage", 5, true, false);
  EXPECT_EQ(other["messagePage"], (json{{"hasMore", true}, {"nextCursor", "5"}}));
  // What was stored reads back as the next cursor.
  EXPECT_EQ(*im::page_cursor(other, "messagePage", true).value(), 5);
}

// A refresh restores paging from its own page whenever that page does not reach down to where the
// stored state goes on; otherwise the stored place is kept.
TEST(ImPaging, WhenAPageReplacesTheStoredState) {
  const json complete{{"sessionPage", {{"hasMore", false}, {"nextCursor", "0"}}}};
  const json partway{{"sessionPage", {{"hasMore", true}, {"nextCursor", "5000"}}}};
  const json text_false{{"sessionPage", {{"hasMore", "false"}, {"nextCursor", "5000"}}}};
  const json unusable{{"sessionPage", {{"hasMore", true}, {"nextCursor", "abc"}}}};
  struct Case {
    const char* name;
    json record;
    bool continuation, more;
    std::int64_t next;
    bool replaces;
  } cases[] = {
      {"a continuation always", partway, true, false, 0, true},
      {"a refresh with nothing stored", json::object(), false, false, 0, true},
      {"a refresh over a null state", json{{"sessionPage", nullptr}}, false, true, 7000, true},
      {"a refresh with more after a complete list", complete, false, true, 7000, true},
      {"a refresh of a complete list that is still complete", complete, false, false, 0, false},
      {"a refresh that stops above the stored cursor", partway, false, true, 7000, true},
      {"a refresh that reaches the stored cursor", partway, false, true, 5000, false},
      {"a refresh that goes past the stored cursor", partway, false, true, 4000, false},
      {"a refresh that holds the whole list", partway, false, false, 0, false},
      {"a text false is no complete list: it goes on at its cursor", text_false, false, true, 3000, false},
      {"a text false, stopped above its cursor", text_false, false, true, 7000, true},
      {"an unusable stored cursor", unusable, false, false, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(im::replaces_page_state(c.record, "sessionPage", c.continuation, c.more, c.next), c.replaces) << c.name;
}

TEST(ImPaging, IntField) {
  struct Case {
    json value;
    std::int64_t expected;
  };
  // Only int64 numbers and decimal text with an optional sign and leading zeros in int64 range are
  // read; an unsigned value above the int64 maximum, any float even 123.0, spaces, exponents,
  // booleans, null, arrays and objects all give 0, the same as a real 0.
  const std::vector<Case> cases = {
      {9223372036854775807LL, 9223372036854775807LL},
      {json(9223372036854775808ULL), 0},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775807", 9223372036854775807LL},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"+17", 17},
      {"-17", -17},
      {-17, -17},
      {"007", 7},
      {123.0, 0},
      {"", 0},
      {"+", 0},
      {" 1", 0},
      {"1 ", 0},
      {"1e3", 0},
      {true, 0},
      {nullptr, 0},
      {json::array({1}), 0},
      {json{{"a", 1}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(im::int_field(json{{"k", c.value}}, "k"), c.expected) << c.value.dump();
  // A missing key and a value that is not an object give 0 as well.
  EXPECT_EQ(im::int_field(json::object(), "k"), 0);
  EXPECT_EQ(im::int_field(json("text"), "k"), 0);
}
