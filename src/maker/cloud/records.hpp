#pragma once
// The units of cloud sync: which fields of a record travel (its cloud copy), how a synced record
// is keyed, which ids are acceptable, and the cloud copies of every record of the live shops.
// Everything here runs on a connection the caller holds under the store lock.
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "store/sqlite.hpp"

namespace cloud {

// kind, account, id. Ordered byte by byte, kind first (std::string compares as unsigned bytes).
struct RecordKey {
  std::string kind;
  std::string account;
  std::string id;
  auto operator<=>(const RecordKey&) const = default;
};

inline constexpr const char* kInvalidCloudKey = "云端记录类型或编号无效";
inline constexpr const char* kInvalidCloudContent = "云端记录内容无效";
// Longest compact upload body: {"data": copy, "expectedVersion": version}.
inline constexpr std::size_t kMaxUploadBytes = 65'536;
inline constexpr std::size_t kMaxRecordIdBytes = 160;

// The kind's cloud fields in list order; empty for a kind that does not sync.
std::span<const std::string_view> cloud_fields(std::string_view kind);

// The cloud copy of a record: its kind's cloud fields only (an object; empty for a record that is
// not an object or a kind that does not sync).
base::json filter_cloud_fields(std::string_view kind, const base::json& record);
// The same, taking the travelling values out of a record that is no longer needed.
base::json filter_cloud_fields(std::string_view kind, base::json&& record);

// 1 to 160 bytes of ASCII letters, digits and "_", ".", ":", "@", "-". The dot segments "." and
// ".." are refused as well: inside "/v1/accounts/{}/{}/{}" they would name another resource.
bool is_valid_record_id(std::string_view id);

// The key of a record as the backend sends it (`kind`, `accountId`, `id` texts), or
// "云端记录类型或编号无效": a kind that does not sync, an id breaking the rule, or a demo shop.
base::Result<RecordKey> record_key(const base::json& cloud_record);

// The compact upload body of an entry (a cloud copy, or null for a deletion).
base::Result<std::string> upload_body(const base::json& entry, std::int64_t expected_version);
// The same from the entry's compact JSON text.
std::string upload_body_from_text(std::string_view entry_text, std::int64_t expected_version);

// A pulled copy this machine would never have sent: over the upload cap, or a device photo that
// the device editor refuses. "云端记录内容无效" then.
base::Status check_pulled_copy(std::string_view kind, const base::json& copy, std::int64_t version);

// The cloud copy of the stored record under the key, `accountId` set to the key's account; null
// when there is no such record. A record that cannot be read is an error (SQLite's text): read as
// missing, applying a pulled copy over it would drop its local-only fields.
base::Result<base::json> local_record(store::Connection& conn, const RecordKey& key);

// The live shops: the ids of the `accounts` records whose `mode` is exactly "live".
using LiveShops = std::set<std::string, std::less<>>;
LiveShops live_shops(const std::vector<base::json>& accounts);
// What gathering takes of a record of `kind` when its shop (its `id` for a shop record, else its
// `accountId`) is live: the key (kind, shop, its `id` text) and its cloud copy with `accountId`
// set to the shop. None for a record of any other shop.
std::optional<std::pair<RecordKey, base::json>> live_copy(std::string_view kind, base::json record,
                                                          const LiveShops& live);

// live_copy of a body in the stored form (store::in_stored_form) whose shop `shop` is live,
// written straight from the text: the same key, and as the copy the very text base::dump writes
// of live_copy's. None when the body holds what is not copied as text (a card, a name or an id
// written with an escape, a body that is not an object): the caller then reads it as JSON.
std::optional<std::pair<RecordKey, std::string>> live_copy_text(std::string_view kind, std::string_view body,
                                                                std::string_view shop);

// (kind, cloud copy) of every record of a shop whose `mode` is exactly "live", kinds in sync
// order; each copy's `accountId` is its shop's id.
base::Result<std::vector<std::pair<std::string_view, base::json>>> collect_local_records(store::Connection& conn);

}  // namespace cloud
