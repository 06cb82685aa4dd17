#pragma once
// Paging of the IM lists (recent conversations, a conversation's history): newest first, with a
// numeric cursor that moves towards zero. Where a list stopped is kept as a small state object
// inside a workspace record, and every page the service returns is checked before its cursor is
// trusted. Pure functions apart from writing into the record they are given.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace im {

// The cursor of the newest page (2^53 - 1). Continuation cursors lie in 1..kFirstCursor-1.
inline constexpr std::int64_t kFirstCursor = 9007199254740991;

// Keys the paging state is stored under: the account's conversation list, a session's history.
inline constexpr std::string_view kSessionPageKey = "sessionPage";
inline constexpr std::string_view kMessagePageKey = "messagePage";

// A checked page: the caller's records, passed through, and where the list goes on.
struct Page {
  std::vector<base::json> records;
  std::int64_t next_cursor = 0;
  bool has_more = false;
};

// The cursor to request: the first cursor for a refresh or a list never paged; nothing when the
// stored state says the list is complete; "分页游标无效，请先更新" for an unusable stored cursor.
base::Result<std::optional<std::int64_t>> page_cursor(const base::json& record, std::string_view key,
                                                      bool continuation);

// Checks a list reply's `hasMore` and `nextCursor` against the requested cursor.
base::Result<Page> check_page(std::vector<base::json> records, const base::json& body, std::int64_t requested);

// Writes {hasMore, nextCursor (decimal text)} under `key`; without `overwrite` an existing non-null
// state is kept.
void store_page_state(base::json& record, std::string_view key, std::int64_t next_cursor, bool has_more,
                      bool overwrite);

// Whether a page replaces the stored state: always for a continuation; for a refresh of the newest
// page when nothing usable is stored, and when the page has more but does not reach down to where
// the stored state goes on (its next cursor lies above the stored one; a complete list goes on
// nowhere). Paging then starts again from this page: continuing from the stored cursor would
// never list the entries between the two.
bool replaces_page_state(const base::json& record, std::string_view key, bool continuation, bool has_more,
                         std::int64_t next_cursor);

// An integer member as the IM writes them: a JSON integer that fits int64, or a text of an
// optional sign and ASCII digits that fits; anything else 0.
std::int64_t int_field(const base::json& object, std::string_view key);

}  // namespace im
