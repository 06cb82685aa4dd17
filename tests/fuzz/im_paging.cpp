// IM paging: a stored paging state and a list reply, both from the input. A continuation cursor
// lies strictly between 0 and the first cursor and is exactly the stored decimal text; a checked
// page always moves towards zero while more pages exist; a state that was stored reads back.
#include "base/json.hpp"
#include "fuzz.hpp"
#include "market/im/paging.hpp"

namespace {

// The input's integer member as the IM writes them, read with arbitrary precision.
std::int64_t exact_int_field(const base::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return 0;
  const base::json& v = object.at(key);
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return 0;
    return v.get<std::int64_t>();
  }
  if (v.is_string()) return fuzz::exact_signed_digits(v.get<std::string>()).value_or(0);
  return 0;
}

}  // namespace

FUZZ_TARGET(im_paging) {
  auto parsed = base::parse(input);
  if (!parsed.ok()) return;
  const base::json& body = *parsed;

  for (const char* key : {"nextCursor", "hasMore", "page"})
    FUZZ_CHECK(im::int_field(body, key) == exact_int_field(body, key));

  // The input as a record holding a paging state under "page".
  auto refresh = im::page_cursor(body, "page", false);
  FUZZ_CHECK(refresh.ok() && *refresh == im::kFirstCursor);
  auto cursor = im::page_cursor(body, "page", true);
  const base::json* state = body.is_object() && body.contains("page") ? &body.at("page") : nullptr;
  if (!state || state->is_null()) {
    FUZZ_CHECK(cursor.ok() && *cursor == im::kFirstCursor);
  } else if (state->is_object() && state->contains("hasMore") && state->at("hasMore") == false) {
    FUZZ_CHECK(cursor.ok() && !cursor->has_value());
  } else {
    const base::json* next = state->is_object() && state->contains("nextCursor") ? &state->at("nextCursor") : nullptr;
    std::optional<std::int64_t> expected;
    if (next && next->is_string()) expected = fuzz::exact_signed_digits(next->get<std::string>());
    if (expected && *expected >= 1 && *expected <= im::kFirstCursor - 1) {
      FUZZ_CHECK(cursor.ok() && **cursor == *expected);
    } else {
      FUZZ_CHECK(!cursor.ok() && cursor.error() == "分页游标无效，请先更新");
    }
  }

  // The input as a list reply to the first cursor and to a cursor of its own choosing.
  for (std::int64_t requested : {im::kFirstCursor, exact_int_field(body, "requested")}) {
    std::vector<base::json> records{base::json{{"id", "r1"}}};
    auto page = im::check_page(records, body, requested);
    const base::json* more = body.is_object() && body.contains("hasMore") ? &body.at("hasMore") : nullptr;
    if (!more || !more->is_boolean()) {
      FUZZ_CHECK(!page.ok() && page.error() == "分页状态缺失，请重试更新");
      continue;
    }
    const std::int64_t next = exact_int_field(body, "nextCursor");
    if (more->get<bool>() && !(0 < next && next < requested)) {
      FUZZ_CHECK(!page.ok() && page.error() == "分页游标未前进，请重试更新");
      continue;
    }
    FUZZ_CHECK(page.ok() && page->records == records && page->next_cursor == next && page->has_more == more->get<bool>());

    // Stored, the state gives the page's cursor back (or nothing once the list is complete).
    base::json record = body.is_object() ? body : base::json::object();
    im::store_page_state(record, "page", page->next_cursor, page->has_more, true);
    auto again = im::page_cursor(record, "page", true);
    if (!page->has_more) {
      FUZZ_CHECK(again.ok() && !again->has_value());
    } else if (next <= im::kFirstCursor - 1) {
      FUZZ_CHECK(again.ok() && **again == next);
    }
    // Without overwrite an existing state stays as it was.
    base::json kept = record;
    im::store_page_state(kept, "page", 7, !page->has_more, false);
    FUZZ_CHECK(kept == record);
  }
}
