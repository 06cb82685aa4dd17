#include "market/migration.hpp"

#include <vector>

#include "base/text.hpp"
#include "market/normalize.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace store {
namespace {

constexpr const char* kLegacyRows =
    "SELECT account,id,body FROM records WHERE kind='sync_payloads' AND id IN ('items','sessions')";

// The picture field of a record as text; missing or not a text counts as empty.
std::string_view picture(const base::json& record, const char* field) {
  const base::json* v = base::member(record, field);
  return v && v->is_string() ? std::string_view(v->get_ref<const std::string&>()) : std::string_view{};
}

// Sets `field` of the stored record (kind, account, id) to `url` when the record exists and its
// field is empty. A record that is missing or cannot be read is passed over; a failed write ends
// the pass.
base::Status fill(Connection& conn, std::string_view kind, std::string_view account, std::string_view id,
                  const char* field, std::string_view url) {
  auto found = find_record(conn, kind, account, id);
  if (!found.ok() || !*found) return base::ok();
  base::json& stored = **found;
  if (!stored.is_object() || !picture(stored, field).empty()) return base::ok();
  stored[field] = url;
  return put_record(conn, kind, account, id, stored);
}

}  // namespace

base::Result<LegacyPayload> legacy_payload_row(const Query& row) {
  return LegacyPayload{std::string(row.column_text(0)), std::string(row.column_text(1)),
                       std::string(row.column_text(2))};
}

base::Status migrate_legacy_payloads(Connection& conn) {
  std::vector<LegacyPayload> payloads;
  {
    BASE_ASSIGN_OR_RETURN(auto q, conn.query(kLegacyRows));
    while (true) {
      BASE_ASSIGN_OR_RETURN(bool more, q.step());
      if (!more) break;
      BASE_ASSIGN_OR_RETURN(auto row, legacy_payload_row(q));
      payloads.push_back(std::move(row));
    }
  }
  return with_transaction(conn, [&]() -> base::Status {
    for (const auto& payload : payloads) {
      auto parsed = base::parse(payload.body);
      if (!parsed.ok()) continue;
      auto records = normalize::normalize_list(payload.id, payload.account, *parsed);
      if (!records.ok()) continue;
      const bool sessions = payload.id == kind::kSessions;
      const char* field = sessions ? "itemImageUrl" : "imageUrl";
      for (const auto& record : *records) {
        std::string_view url = picture(record, field);
        if (url.empty()) continue;
        BASE_TRY(fill(conn, payload.id, payload.account, base::json_text(record, "id"), field, url));
        if (sessions) {
          BASE_TRY(fill(conn, kind::kItems, payload.account, base::json_text(record, "itemId"), "imageUrl", url));
        }
      }
    }
    return base::ok();
  });
}

}  // namespace store
