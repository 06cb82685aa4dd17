/*
 * Keeps a product user's sync bookkeeping in SQLite: the agreed state of each record, the pull
 * cursor, the outbox of pending uploads, conflicts, set-aside keys, the last pass mark and pending
 * keys. Each statement takes the user as ?1. Per-record statements also take the record key's
 * kind, account and id as ?2 to ?4, which keyed binds once so each operation adds only its own
 * later parameters. Readers return an empty optional when there is no row, and every statement
 * error is passed back through base::Result. Saving agreed state is the one compound write: it
 * upserts the state, drops the key's conflict, and removes the outbox row only when that row holds
 * the same payload text.
 */
#include "maker/cloud/tables.hpp"

#include <algorithm>

#include "store/database.hpp"

namespace cloud {
namespace {

using base::json;

constexpr std::string_view kReadState =
    "SELECT version,payload FROM user_sync_state WHERE user_id=?1 AND kind=?2 AND account=?3 AND id=?4";
// SQLite accepts this conflict target only when a unique index covers the four key columns; on a
// clash the existing row keeps its key and takes the new version and payload.
constexpr std::string_view kUpsertState =
    "INSERT INTO user_sync_state(user_id,kind,account,id,version,payload) VALUES(?1,?2,?3,?4,?5,?6) "
    "ON CONFLICT(user_id,kind,account,id) DO UPDATE SET version=excluded.version,payload=excluded.payload";
constexpr std::string_view kDeleteConflict =
    "DELETE FROM user_sync_conflicts WHERE user_id=?1 AND kind=?2 AND account=?3 AND id=?4";
// payload=?5 compares texts byte for byte. An outbox row rewritten by a newer local edit after
// this payload was sent therefore differs and stays queued; only the row that was just agreed is
// removed.
constexpr std::string_view kDeleteSameOutbox =
    "DELETE FROM user_sync_outbox WHERE user_id=?1 AND kind=?2 AND account=?3 AND id=?4 AND payload=?5";
// An agreed deletion is stored as the JSON text null, so this filter leaves such keys out of the
// listing.
constexpr std::string_view kAgreedRecords =
    "SELECT kind,account,id FROM user_sync_state WHERE user_id=?1 AND payload<>'null' ORDER BY kind,account,id";
constexpr std::string_view kReadCursor = "SELECT cursor FROM user_sync_cursor WHERE user_id=?1";
constexpr std::string_view kWriteCursor =
    "INSERT INTO user_sync_cursor(user_id,cursor) VALUES(?1,?2) "
    "ON CONFLICT(user_id) DO UPDATE SET cursor=excluded.cursor";
constexpr std::string_view kReadOutbox =
    "SELECT payload FROM user_sync_outbox WHERE user_id=?1 AND kind=?2 AND account=?3 AND id=?4";
constexpr std::string_view kWriteOutbox =
    "INSERT INTO user_sync_outbox(user_id,kind,account,id,payload) VALUES(?1,?2,?3,?4,?5) "
    "ON CONFLICT(user_id,kind,account,id) DO UPDATE SET payload=excluded.payload";
constexpr std::string_view kDeleteOutbox =
    "DELETE FROM user_sync_outbox WHERE user_id=?1 AND kind=?2 AND account=?3 AND id=?4";
constexpr std::string_view kOutboxKeys =
    "SELECT kind,account,id FROM user_sync_outbox WHERE user_id=?1 ORDER BY kind,account,id";
constexpr std::string_view kReadConflict =
    "SELECT remote FROM user_sync_conflicts WHERE user_id=?1 AND kind=?2 AND account=?3 AND id=?4";
constexpr std::string_view kWriteConflict =
    "INSERT INTO user_sync_conflicts(user_id,kind,account,id,remote) VALUES(?1,?2,?3,?4,?5) "
    "ON CONFLICT(user_id,kind,account,id) DO UPDATE SET remote=excluded.remote";
// LIMIT 1 turns these into existence tests, so step reports true as soon as one row exists.
constexpr std::string_view kAnyConflict = "SELECT 1 FROM user_sync_conflicts WHERE user_id=?1 LIMIT 1";
constexpr std::string_view kAnyOutbox = "SELECT 1 FROM user_sync_outbox WHERE user_id=?1 LIMIT 1";
constexpr std::string_view kCountConflicts = "SELECT COUNT(*) FROM user_sync_conflicts WHERE user_id=?1";
constexpr std::string_view kListConflicts =
    "SELECT kind,account,id,remote FROM user_sync_conflicts WHERE user_id=?1 LIMIT ?2";

constexpr std::string_view kSetAside =
    "INSERT INTO user_sync_set_aside(user_id,side,kind,account,id,reason) VALUES(?1,?2,?3,?4,?5,?6) "
    "ON CONFLICT(user_id,side,kind,account,id) DO UPDATE SET reason=excluded.reason";
constexpr std::string_view kAnySetAside = "SELECT 1 FROM user_sync_set_aside WHERE user_id=?1 AND side=?2 LIMIT 1";
constexpr std::string_view kClearSetAside =
    "DELETE FROM user_sync_set_aside WHERE user_id=?1 AND side=?2 AND kind=?3 AND account=?4 AND id=?5";
constexpr std::string_view kClearSide = "DELETE FROM user_sync_set_aside WHERE user_id=?1 AND side=?2";
constexpr std::string_view kSetAsideKeys =
    "SELECT kind,account,id FROM user_sync_set_aside WHERE user_id=?1 AND side=?2 ORDER BY kind,account,id";
constexpr std::string_view kListSetAside =
    "SELECT side,kind,account,id,reason FROM user_sync_set_aside WHERE user_id=?1 ORDER BY side,kind,account,id "
    "LIMIT ?2";

constexpr std::string_view kAgreedRecordsFromStart =
    "SELECT kind,account,id FROM user_sync_state WHERE user_id=?1 AND payload<>'null' "
    "ORDER BY kind,account,id LIMIT ?2";
// The row-value comparison is lexicographic over kind, then account, then id. After ("a","x","5")
// the next keys are ("a","x","6") and then ("b", …), so passing the last key of one page resumes
// exactly after it.
constexpr std::string_view kAgreedRecordsAfter =
    "SELECT kind,account,id FROM user_sync_state WHERE user_id=?1 AND (kind,account,id)>(?2,?3,?4) "
    "AND payload<>'null' ORDER BY kind,account,id LIMIT ?5";
constexpr std::string_view kAgreedOfAccount =
    "SELECT kind,account,id FROM user_sync_state WHERE user_id=?1 AND account=?2 AND payload<>'null'";
// live holds a JSON array of shop names as text; read_pass_mark parses it and write_pass_mark
// produces it.
constexpr std::string_view kReadMark = "SELECT generation,change,live FROM user_sync_mark WHERE user_id=?1";
constexpr std::string_view kWriteMark =
    "INSERT INTO user_sync_mark(user_id,generation,change,live) VALUES(?1,?2,?3,?4) ON CONFLICT(user_id) DO "
    "UPDATE SET generation=excluded.generation,change=excluded.change,live=excluded.live";
constexpr std::string_view kAddPending = "INSERT INTO user_sync_pending(user_id,kind,account,id) VALUES(?1,?2,?3,?4)";
constexpr std::string_view kReadPending = "SELECT kind,account,id,seq FROM user_sync_pending WHERE user_id=?1";
// Rows whose seq is greater than the last one read stay, so a key added after read_pending
// survives the drop when its seq is larger.
constexpr std::string_view kDropPending = "DELETE FROM user_sync_pending WHERE user_id=?1 AND seq<=?2";

// A statement with the user and the key bound as ?1 to ?4.
base::Result<store::Query> keyed(store::Connection& conn, std::string_view sql, std::string_view user,
                                 const RecordKey& key) {
  // Returns the statement with ?1 to ?4 bound; callers bind anything from ?5 on.
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(sql));
  q.bind(1, user).bind(2, key.kind).bind(3, key.account).bind(4, key.id);
  return q;
}

// The single text column of a keyed row, or none.
base::Result<std::optional<std::string>> keyed_text(store::Connection& conn, std::string_view sql,
                                                    std::string_view user, const RecordKey& key) {
  BASE_ASSIGN_OR_RETURN(store::Query q, keyed(conn, sql, user, key));
  BASE_ASSIGN_OR_RETURN(bool row, q.step());
  // No row gives an empty optional, which callers can tell apart from a failed step.
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(std::string(q.column_text(0)));
}

// Runs a keyed statement, with `text` as ?5 when given.
base::Status keyed_run(store::Connection& conn, std::string_view sql, std::string_view user, const RecordKey& key,
                       std::optional<std::string_view> text = std::nullopt) {
  BASE_ASSIGN_OR_RETURN(store::Query q, keyed(conn, sql, user, key));
  // ?5 is bound only when text is given, so deletes that end at ?4 run with just the key.
  if (text) q.bind_ref(5, *text);
  return q.run();
}

// Every key listing selects kind, account and id as its first three columns in this order, which
// this reader relies on.
RecordKey key_row(const store::Query& q) {
  return RecordKey{std::string(q.column_text(0)), std::string(q.column_text(1)), std::string(q.column_text(2))};
}

// Every row's key, the first three columns.
base::Result<std::vector<RecordKey>> key_rows(store::Query& q) {
  std::vector<RecordKey> out;
  for (;;) {
    // A failing step returns its error and discards the rows gathered so far.
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) break;
    out.push_back(key_row(q));
  }
  return out;
}

}  // namespace

base::Status ensure_sync_tables(store::Connection& conn) {
  // Runs the statements in order and stops at the first failure; statements already run keep their
  // effect.
  for (std::string_view statement : store::kSyncTables) BASE_TRY(conn.exec(statement));
  return base::ok();
}

base::Result<std::optional<StoredState>> read_stored_state(store::Connection& conn, std::string_view user,
                                                           const RecordKey& key) {
  BASE_ASSIGN_OR_RETURN(store::Query q, keyed(conn, kReadState, user, key));
  BASE_ASSIGN_OR_RETURN(bool row, q.step());
  if (!row) return std::optional<StoredState>();
  // Column 0 is the version and column 1 the payload text, matching the order in kReadState.
  return std::optional<StoredState>(StoredState{q.column_int64(0), std::string(q.column_text(1))});
}

base::Result<SyncState> parse_stored_state(const StoredState& stored) {
  base::Result<json> payload = base::parse(stored.payload);
  // The parser's own error is replaced by kCorruptSyncState, so callers see a single message for
  // any unreadable stored payload.
  if (!payload.ok()) return base::fail(kCorruptSyncState);
  return SyncState{stored.version, std::move(*payload)};
}

base::Result<std::optional<SyncState>> read_sync_state(store::Connection& conn, std::string_view user,
                                                       const RecordKey& key) {
  BASE_ASSIGN_OR_RETURN(std::optional<StoredState> stored, read_stored_state(conn, user, key));
  if (!stored) return std::optional<SyncState>();
  BASE_ASSIGN_OR_RETURN(SyncState state, parse_stored_state(*stored));
  return std::optional<SyncState>(std::move(state));
}

base::Status save_sync_state(store::Connection& conn, std::string_view user, const RecordKey& key,
                             std::int64_t version, const json& payload) {
  // The payload is dumped to the compact text that kDeleteSameOutbox compares against outbox rows.
  BASE_ASSIGN_OR_RETURN(std::string text, base::dump(payload));
  return save_sync_state_text(conn, user, key, version, text);
}

base::Status save_sync_state_text(store::Connection& conn, std::string_view user, const RecordKey& key,
                                  std::int64_t version, std::string_view payload_text) {
  // One unit: a state saved without its outbox row cleared leaves a row nothing clears, as the
  // pull then finds the record already agreed.
  return store::with_savepoint(conn, "cloud_agreed",
                               [&] { return save_sync_state_in_unit(conn, user, key, version, payload_text); });
}

base::Status save_sync_state_in_unit(store::Connection& conn, std::string_view user, const RecordKey& key,
                                     std::int64_t version, std::string_view payload_text, bool any_conflict) {
  {
    // The block ends the upsert query's lifetime before the two deletes run.
    BASE_ASSIGN_OR_RETURN(store::Query q, keyed(conn, kUpsertState, user, key));
    q.bind(5, version).bind_ref(6, payload_text);
    BASE_TRY(q.run());
  }
  // A false any_conflict skips this delete, saving one statement per key in a batch whose caller
  // already found no conflict rows.
  if (any_conflict) BASE_TRY(keyed_run(conn, kDeleteConflict, user, key));
  // The result of the outbox delete becomes the result of the whole save; an earlier failure has
  // already returned.
  return keyed_run(conn, kDeleteSameOutbox, user, key, payload_text);
}

base::Result<std::vector<RecordKey>> agreed_record_keys(store::Connection& conn, std::string_view user) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kAgreedRecords));
  q.bind(1, user);
  return key_rows(q);
}

base::Result<std::optional<std::int64_t>> read_cursor(store::Connection& conn, std::string_view user) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kReadCursor));
  q.bind(1, user);
  BASE_ASSIGN_OR_RETURN(bool row, q.step());
  if (!row) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(q.column_int64(0));
}

base::Status write_cursor(store::Connection& conn, std::string_view user, std::int64_t cursor) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kWriteCursor));
  q.bind(1, user).bind(2, cursor);
  return q.run();
}

base::Result<std::optional<std::string>> read_outbox_payload(store::Connection& conn, std::string_view user,
                                                             const RecordKey& key) {
  return keyed_text(conn, kReadOutbox, user, key);
}

base::Status write_outbox(store::Connection& conn, std::string_view user, const RecordKey& key,
                          std::string_view payload_text) {
  return keyed_run(conn, kWriteOutbox, user, key, payload_text);
}

base::Status delete_outbox(store::Connection& conn, std::string_view user, const RecordKey& key) {
  return keyed_run(conn, kDeleteOutbox, user, key);
}

base::Result<std::vector<RecordKey>> outbox_keys(store::Connection& conn, std::string_view user) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kOutboxKeys));
  q.bind(1, user);
  return key_rows(q);
}

base::Result<std::optional<std::string>> read_conflict_remote(store::Connection& conn, std::string_view user,
                                                              const RecordKey& key) {
  return keyed_text(conn, kReadConflict, user, key);
}

base::Status write_conflict(store::Connection& conn, std::string_view user, const RecordKey& key,
                            std::string_view remote_text) {
  return keyed_run(conn, kWriteConflict, user, key, remote_text);
}

base::Result<bool> has_conflict(store::Connection& conn, std::string_view user, const RecordKey& key) {
  // The remote text is read only to test whether a row exists.
  BASE_ASSIGN_OR_RETURN(std::optional<std::string> remote, read_conflict_remote(conn, user, key));
  return remote.has_value();
}

base::Result<bool> has_any_conflict(store::Connection& conn, std::string_view user) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kAnyConflict));
  q.bind(1, user);
  return q.step();
}

base::Result<bool> has_any_outbox(store::Connection& conn, std::string_view user) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kAnyOutbox));
  q.bind(1, user);
  return q.step();
}

base::Result<std::int64_t> count_conflicts(store::Connection& conn, std::string_view user) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kCountConflicts));
  q.bind(1, user);
  BASE_ASSIGN_OR_RETURN(bool row, q.step());
  // COUNT(*) always yields a row; the 0 branch covers a step that returns none.
  return row ? q.column_int64(0) : 0;
}

base::Result<std::vector<ConflictRow>> list_conflicts(store::Connection& conn, std::string_view user, int limit) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kListConflicts));
  // In SQLite a negative LIMIT means no limit, so a negative limit lists every conflict.
  q.bind(1, user).bind(2, limit);
  std::vector<ConflictRow> out;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) break;
    // Column 3 is the stored remote record text.
    out.push_back(ConflictRow{key_row(q), std::string(q.column_text(3))});
  }
  return out;
}

base::Status set_aside(store::Connection& conn, std::string_view user, std::string_view side, const RecordKey& key,
                       std::string_view reason) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kSetAside));
  q.bind(1, user).bind(2, side).bind(3, key.kind).bind(4, key.account).bind(5, key.id).bind(6, reason);
  return q.run();
}

base::Result<bool> has_set_aside(store::Connection& conn, std::string_view user, std::string_view side) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kAnySetAside));
  q.bind(1, user).bind(2, side);
  return q.step();
}

base::Status clear_set_aside(store::Connection& conn, std::string_view user, std::string_view side,
                             const RecordKey& key) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kClearSetAside));
  q.bind(1, user).bind(2, side).bind(3, key.kind).bind(4, key.account).bind(5, key.id);
  return q.run();
}

base::Status replace_set_aside(store::Connection& conn, std::string_view user, std::string_view side,
                               const std::vector<RecordKey>& keys, std::string_view reason) {
  {
    // The block ends the clearing query's lifetime before the inserts. This function opens no
    // savepoint, so a failed insert leaves the side with only the keys written before it unless
    // the caller holds a unit.
    BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kClearSide));
    q.bind(1, user).bind(2, side);
    BASE_TRY(q.run());
  }
  // Duplicate keys in keys collapse into one row through the upsert, and that row keeps the last
  // reason given.
  for (const RecordKey& key : keys) BASE_TRY(set_aside(conn, user, side, key, reason));
  return base::ok();
}

base::Result<std::vector<RecordKey>> set_aside_keys(store::Connection& conn, std::string_view user,
                                                    std::string_view side) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kSetAsideKeys));
  q.bind(1, user).bind(2, side);
  return key_rows(q);
}

base::Result<std::vector<SetAsideRow>> list_set_aside(store::Connection& conn, std::string_view user, int limit) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kListSetAside));
  q.bind(1, user).bind(2, limit);
  std::vector<SetAsideRow> out;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) break;
    // The columns come as side, kind, account, id, reason, so the key starts at column 1 instead
    // of key_row's column 0.
    out.push_back(SetAsideRow{std::string(q.column_text(0)),
                              RecordKey{std::string(q.column_text(1)), std::string(q.column_text(2)),
                                        std::string(q.column_text(3))},
                              std::string(q.column_text(4))});
  }
  return out;
}

base::Result<std::vector<RecordKey>> agreed_record_keys_after(store::Connection& conn, std::string_view user,
                                                              const std::optional<RecordKey>& after, int limit) {
  // The two statements number their parameters differently, so limit is bound as ?5 after a key
  // and as ?2 from the start.
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(after ? kAgreedRecordsAfter : kAgreedRecordsFromStart));
  q.bind(1, user);
  if (after) {
    q.bind(2, after->kind).bind(3, after->account).bind(4, after->id).bind(5, limit);
  } else {
    q.bind(2, limit);
  }
  std::vector<RecordKey> out;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    // An empty page means there are no agreed keys left after `after`.
    if (!row) return out;
    out.push_back(key_row(q));
  }
}

base::Result<std::vector<RecordKey>> agreed_keys_of_account(store::Connection& conn, std::string_view user,
                                                            std::string_view account) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kAgreedOfAccount));
  q.bind(1, user).bind(2, account);
  std::vector<RecordKey> out;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return out;
    out.push_back(key_row(q));
  }
}

base::Result<std::optional<PassMark>> read_pass_mark(store::Connection& conn, std::string_view user) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kReadMark));
  q.bind(1, user);
  BASE_ASSIGN_OR_RETURN(bool row, q.step());
  if (!row) return std::optional<PassMark>();
  // live starts empty and is filled from the parsed column 2 below.
  PassMark mark{std::string(q.column_text(0)), q.column_int64(1), {}};
  base::Result<json> live = base::parse(q.column_text(2));
  // An unreadable live text gives no mark instead of an error, so a damaged row makes the next
  // pass examine everything instead of failing.
  if (!live.ok() || !live->is_array()) return std::optional<PassMark>();
  for (const json& shop : *live) {
    // A single non-string element discards the whole mark, not just that element.
    if (!shop.is_string()) return std::optional<PassMark>();
    mark.live.push_back(shop.get<std::string>());
  }
  return std::optional<PassMark>(std::move(mark));
}

base::Status write_pass_mark(store::Connection& conn, std::string_view user, const PassMark& mark) {
  // live is stored as a JSON array of strings, the only shape read_pass_mark accepts.
  BASE_ASSIGN_OR_RETURN(std::string live, base::dump(json(mark.live)));
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kWriteMark));
  q.bind(1, user).bind(2, mark.generation).bind(3, mark.change).bind(4, live);
  return q.run();
}

base::Status add_pending(store::Connection& conn, std::string_view user, const RecordKey& key) {
  return keyed_run(conn, kAddPending, user, key);
}

base::Result<PendingKeys> read_pending(store::Connection& conn, std::string_view user) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kReadPending));
  q.bind(1, user);
  PendingKeys out;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return out;
    out.keys.push_back(key_row(q));
    // last becomes the largest seq read and stays 0 when there are no rows. For seqs 4, 7 and 5 it
    // ends at 7, and drop_pending(7) then removes exactly those three.
    out.last = std::max(out.last, q.column_int64(3));
  }
}

base::Status drop_pending(store::Connection& conn, std::string_view user, std::int64_t last) {
  BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kDropPending));
  q.bind(1, user).bind(2, last);
  return q.run();
}

}  // namespace cloud
