#pragma once
// The sync conflicts of the signed-in product user: the list the conflicts dialog shows, and the
// settling of one conflict by keeping this machine's record or taking the cloud's.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "maker/cloud/records.hpp"
#include "maker/cloud/tables.hpp"
#include "store/sqlite.hpp"

namespace service {
struct State;
}

namespace cloud {

inline constexpr int kListedConflicts = 100;
inline constexpr const char* kConflictGone = "冲突已处理，请刷新";

// Entries {accountId, cloud, id, kind, local} of the rows, in row order; `photoData` is left out
// of both sides. A local record that cannot be read ends the list with SQLite's text.
base::Result<base::json> conflicts_to_json(const std::vector<ConflictRow>& rows, store::Connection& conn);

// The first 100 conflicts of the signed-in user (none without a session).
base::Result<base::json> sync_info(const service::State& state);

// The first 100 records the backup set aside for the signed-in user (none without a session):
// entries {accountId, id, kind, reason, side}, side "cloud" for a pulled record refused here and
// "local" for a record the cloud cannot take, which stays on this machine.
base::Result<base::json> set_aside_info(const service::State& state);

// Settles one conflict inside the caller's savepoint. "local": the cloud version becomes the base
// of the local record, which the next pass uploads; "cloud": the pending upload goes and the
// cloud record is applied over the local one. Answers {"ok": true}.
base::Result<base::json> resolve_conflict(std::string_view choice, store::Connection& conn, std::string_view user,
                                          const RecordKey& key, std::int64_t version, const base::json& local,
                                          const base::json& remote);

// The `app_sync_resolve` action {kind, accountId, id, choice}, under the operation lock and in
// SAVEPOINT resolve_conflict.
base::Result<base::json> resolve_action(service::State& state, const base::json& payload);

}  // namespace cloud
