/*
 * Builds the conflicts and set-aside views for the signed-in product user, and settles one
 * conflict by the side the user chose. Both views load the session, take the store lock, make sure
 * the sync tables exist and list at most kListedConflicts rows. Without a session, both answer an
 * empty array. `resolve_action` takes the operation lock before the store lock, as State requires.
 * It then checks the payload and the stored conflict, and runs `resolve_conflict` inside a
 * savepoint.
 */
#include "maker/cloud/conflicts.hpp"

#include "base/text.hpp"
#include "core/state.hpp"
#include "maker/cloud/pass.hpp"
#include "maker/product_auth/session.hpp"
#include "store/database.hpp"

namespace cloud {
namespace {

using base::json;

// The photo is removed from both sides of the view. A non-object, such as a null cloud side, is
// left as it is.
void drop_photo(json& copy) {
  if (copy.is_object()) copy.erase("photoData");
}

}  // namespace

base::Result<json> conflicts_to_json(const std::vector<ConflictRow>& rows, store::Connection& conn) {
  json out = json::array();
  for (const ConflictRow& row : rows) {
    base::Result<json> remote = base::parse(row.remote);
    // A stored remote that does not parse, or that has no "data", shows its cloud side as null
    // instead of failing the list. A failing local read does fail it.
    const json* data = remote.ok() ? base::member(*remote, "data") : nullptr;
    json cloud = data ? *data : json(nullptr);
    BASE_ASSIGN_OR_RETURN(json local, local_record(conn, row.key));
    drop_photo(cloud);
    drop_photo(local);
    out.push_back(json{{"accountId", row.key.account},
                       {"cloud", std::move(cloud)},
                       {"id", row.key.id},
                       {"kind", row.key.kind},
                       {"local", std::move(local)}});
  }
  return out;
}

base::Result<json> sync_info(const service::State& state) {
  BASE_ASSIGN_OR_RETURN(std::optional<product_auth::Session> session, product_auth::load_session(state));
  // Signed out, the view is an empty list; the store is not touched.
  if (!session) return json::array();
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state));
  BASE_TRY(ensure_sync_tables(*db));
  BASE_ASSIGN_OR_RETURN(std::vector<ConflictRow> rows, list_conflicts(*db, session->user_id, kListedConflicts));
  return conflicts_to_json(rows, *db);
}

base::Result<json> set_aside_info(const service::State& state) {
  BASE_ASSIGN_OR_RETURN(std::optional<product_auth::Session> session, product_auth::load_session(state));
  json out = json::array();
  if (!session) return out;
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state));
  BASE_TRY(ensure_sync_tables(*db));
  BASE_ASSIGN_OR_RETURN(std::vector<SetAsideRow> rows, list_set_aside(*db, session->user_id, kListedConflicts));
  for (SetAsideRow& row : rows)
    out.push_back(json{{"accountId", std::move(row.key.account)},
                       {"id", std::move(row.key.id)},
                       {"kind", std::move(row.key.kind)},
                       {"reason", std::move(row.reason)},
                       {"side", std::move(row.side)}});
  return out;
}

base::Result<json> resolve_conflict(std::string_view choice, store::Connection& conn, std::string_view user,
                                    const RecordKey& key, std::int64_t version, const json& local,
                                    const json& remote) {
  // Keeping the local side leaves the record and its outbox entry alone. The agreed base becomes
  // the remote data filtered to cloud fields, or null when the remote is a deletion.
  if (choice == "local") {
    const bool deleted = base::bool_member(remote, "deleted").value_or(false);
    const json* data = base::member(remote, "data");
    json base = deleted ? json(nullptr) : filter_cloud_fields(key.kind, data ? *data : json());
    BASE_TRY(save_sync_state(conn, user, key, version, base));
  } else {
    BASE_TRY(delete_outbox(conn, user, key));
    BASE_TRY(save_sync_state(conn, user, key, version, local));
    BASE_TRY(apply_remote_record(conn, user, remote));
  }
  // The agreement moved while the record may not have: the next pass looks at it.
  BASE_TRY(add_pending(conn, user, key));
  return json{{"ok", true}};
}

base::Result<json> resolve_action(service::State& state, const json& payload) {
  // The guard is held until the function returns, across the store lock taken below.
  base::AsyncMutex::Guard operation = state.operation_lock.lock();
  BASE_ASSIGN_OR_RETURN(std::optional<product_auth::Session> session, product_auth::load_session(state));
  if (!session) return base::fail("请先登录");
  BASE_ASSIGN_OR_RETURN(RecordKey key, record_key(payload));
  const std::string_view choice = base::json_text(payload, "choice");
  // The key is validated before the choice, so a payload with both wrong reports the key's error.
  if (choice != "local" && choice != "cloud") return base::fail("请选择保留哪一端");

  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state));
  BASE_TRY(ensure_sync_tables(*db));
  // Only a missing row means someone settled it already; a failing read keeps its own text.
  BASE_ASSIGN_OR_RETURN(std::optional<std::string> stored, read_conflict_remote(*db, session->user_id, key));
  if (!stored) return base::fail(kConflictGone);
  base::Result<json> remote = base::parse(*stored);
  // A stored conflict that no longer parses fails instead of being settled blind.
  if (!remote.ok()) return base::fail("冲突记录无效");
  BASE_ASSIGN_OR_RETURN(json local, local_record(*db, key));
  std::optional<std::int64_t> version = base::int_member(*remote, "version");
  // The remote's version must be present and non-negative: 0 is accepted, -1 is refused.
  if (!version || *version < 0) return base::fail("冲突版本无效");
  // Every step of the resolution, including marking the record pending, runs under one savepoint
  // while the store lock is still held.
  return store::with_savepoint(*db, "resolve_conflict", [&] {
    return resolve_conflict(choice, *db, session->user_id, key, *version, local, *remote);
  });
}

}  // namespace cloud
