/*
 * Implements the paging state kept inside a record and checks each reply's cursor.
 * store_page_state writes hasMore as a boolean and nextCursor as decimal text, the form
 * page_cursor reads back to choose the next request. check_page accepts a reply only when its
 * cursor moves toward zero, and replaces_page_state uses page_cursor to decide whether a refresh
 * may overwrite stored state.
 */
#include "market/im/paging.hpp"

#include "market/normalize.hpp"

#include <string>

namespace im {
namespace {

constexpr char kBadCursor[] = "分页游标无效，请先更新";
constexpr char kNoState[] = "分页状态缺失，请重试更新";
constexpr char kStuck[] = "分页游标未前进，请重试更新";

}  // namespace

std::int64_t int_field(const base::json& object, std::string_view key) {
  const base::json* v = base::member(object, key);
  if (!v) return 0;
  // Strings with other characters, and any other type, read 0 like a missing member.
  if (auto i = base::as_int64(*v)) return *i;
  if (v->is_string()) return normalize::signed_digits(v->get_ref<const std::string&>()).value_or(0);
  return 0;
}

base::Result<std::optional<std::int64_t>> page_cursor(const base::json& record, std::string_view key,
                                                      bool continuation) {
  const base::json* state = base::member(record, key);
  // A refresh, or a list with no stored state, starts at the newest page.
  if (!continuation || !state || state->is_null()) return std::optional<std::int64_t>(kFirstCursor);
  const base::json* has_more = base::member(*state, "hasMore");
  // Only an explicit false means complete; a missing or non-boolean hasMore falls through to the
  // cursor check.
  if (has_more && has_more->is_boolean() && !has_more->get<bool>()) return std::optional<std::int64_t>();
  const base::json* next = base::member(*state, "nextCursor");
  if (!next || !next->is_string()) return base::fail(kBadCursor);
  auto cursor = normalize::signed_digits(next->get_ref<const std::string&>());
  // The cursor must be text in 1..kFirstCursor-1; e.g. "0", a number or the first cursor itself is
  // refused.
  if (!cursor || *cursor < 1 || *cursor >= kFirstCursor) return base::fail(kBadCursor);
  return std::optional<std::int64_t>(*cursor);
}

base::Result<Page> check_page(std::vector<base::json> records, const base::json& body, std::int64_t requested) {
  const base::json* has_more = base::member(body, "hasMore");
  if (!has_more || !has_more->is_boolean()) return base::fail(kNoState);
  const std::int64_t next = int_field(body, "nextCursor");
  const bool more = has_more->get<bool>();
  // With more pages, next must lie strictly between 0 and the requested cursor, so paging cannot
  // repeat: requested 500 and next 500 fails. A final page's cursor is not checked.
  if (more && !(0 < next && next < requested)) return base::fail(kStuck);
  return Page{std::move(records), next, more};
}

void store_page_state(base::json& record, std::string_view key, std::int64_t next_cursor, bool has_more,
                      bool overwrite) {
  const base::json* existing = base::member(record, key);
  if (!overwrite && existing && !existing->is_null()) return;
  base::json state = base::json::object();
  state["hasMore"] = has_more;
  // Decimal text, because page_cursor accepts only a string cursor.
  state["nextCursor"] = std::to_string(next_cursor);
  record[std::string(key)] = std::move(state);
}

bool replaces_page_state(const base::json& record, std::string_view key, bool continuation, bool has_more,
                         std::int64_t next_cursor) {
  if (continuation) return true;
  const base::json* existing = base::member(record, key);
  if (!existing || existing->is_null()) return true;
  // Where a continuation of the stored state would start: nowhere for a complete list.
  base::Result<std::optional<std::int64_t>> stored = page_cursor(record, key, true);
  if (!stored.ok()) return true;
  // A stored complete list is replaced only by a page that says more follows.
  if (!*stored) return has_more;
  // E.g. stored 300: a refresh with more and next 800 replaces it; next 200 keeps the stored
  // state.
  return has_more && next_cursor > **stored;
}

}  // namespace im
