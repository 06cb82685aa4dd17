#pragma once
// The four sync tables of the maker's backup and the small operations on them. Every row belongs
// to one product user. JSON texts in them are compact with keys in byte order, so payloads
// compare by text like with like. Callers hold the store lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "maker/cloud/records.hpp"
#include "store/sqlite.hpp"

namespace cloud {

inline constexpr const char* kCorruptSyncState = "同步记录损坏";

// The version and the copy both sides last agreed on (null: deleted on both sides).
struct SyncState {
  std::int64_t version = 0;
  base::json payload;
};

// A state row as stored: the payload still compact JSON text.
struct StoredState {
  std::int64_t version = 0;
  std::string payload;
};

base::Status ensure_sync_tables(store::Connection& conn);

// None without a row; "同步记录损坏" when the stored payload is not JSON.
base::Result<std::optional<SyncState>> read_sync_state(store::Connection& conn, std::string_view user,
                                                       const RecordKey& key);
// The same row unparsed, for callers that can often settle by comparing texts.
base::Result<std::optional<StoredState>> read_stored_state(store::Connection& conn, std::string_view user,
                                                           const RecordKey& key);
// The stored payload parsed; "同步记录损坏" when it is not JSON.
base::Result<SyncState> parse_stored_state(const StoredState& stored);
// Upserts the state (an existing row keeps its key, takes the version and payload), deletes the
// key's conflict, then deletes its outbox row only when it holds this very payload text; all
// three or none.
base::Status save_sync_state(store::Connection& conn, std::string_view user, const RecordKey& key,
                             std::int64_t version, const base::json& payload);
// The same with the payload already as compact JSON text.
base::Status save_sync_state_text(store::Connection& conn, std::string_view user, const RecordKey& key,
                                  std::int64_t version, std::string_view payload_text);
// The same three writes without a savepoint of their own, for a caller whose savepoint holds
// them together with its other writes (the upload's confirmation of a whole batch). A caller
// that found no conflict row of the user under the same hold passes `any_conflict` false, and
// the key's is not looked for.
base::Status save_sync_state_in_unit(store::Connection& conn, std::string_view user, const RecordKey& key,
                                     std::int64_t version, std::string_view payload_text,
                                     bool any_conflict = true);
// The keys whose agreed payload is a record (not "null"), in key order.
base::Result<std::vector<RecordKey>> agreed_record_keys(store::Connection& conn, std::string_view user);

base::Result<std::optional<std::int64_t>> read_cursor(store::Connection& conn, std::string_view user);
base::Status write_cursor(store::Connection& conn, std::string_view user, std::int64_t cursor);

base::Result<std::optional<std::string>> read_outbox_payload(store::Connection& conn, std::string_view user,
                                                             const RecordKey& key);
base::Status write_outbox(store::Connection& conn, std::string_view user, const RecordKey& key,
                          std::string_view payload_text);
base::Status delete_outbox(store::Connection& conn, std::string_view user, const RecordKey& key);
// The keys of the user's outbox rows, in key order.
base::Result<std::vector<RecordKey>> outbox_keys(store::Connection& conn, std::string_view user);

// The stored cloud record of a conflict; none when the key has no conflict row.
base::Result<std::optional<std::string>> read_conflict_remote(store::Connection& conn, std::string_view user,
                                                              const RecordKey& key);
base::Status write_conflict(store::Connection& conn, std::string_view user, const RecordKey& key,
                            std::string_view remote_text);
base::Result<bool> has_conflict(store::Connection& conn, std::string_view user, const RecordKey& key);
// Whether the user has any conflict row, or any outbox row (a batch that finds none looks up no
// key's).
base::Result<bool> has_any_conflict(store::Connection& conn, std::string_view user);
base::Result<bool> has_any_outbox(store::Connection& conn, std::string_view user);
base::Result<std::int64_t> count_conflicts(store::Connection& conn, std::string_view user);

struct ConflictRow {
  RecordKey key;
  std::string remote;
};
// At most `limit` conflict rows of the user, in the order the store returns them.
base::Result<std::vector<ConflictRow>> list_conflicts(store::Connection& conn, std::string_view user, int limit);

// Records set aside, on two sides: "cloud", a pulled record this client refused (kept out of the
// store; its key as the cloud sent it), and "local", a record whose ids the cloud's rule refuses
// (it stays on this machine and is never uploaded).
inline constexpr std::string_view kSideCloud = "cloud";
inline constexpr std::string_view kSideLocal = "local";

struct SetAsideRow {
  std::string side;
  RecordKey key;
  std::string reason;
};
// Records one key of a side with its reason (a later one replaces the reason).
base::Status set_aside(store::Connection& conn, std::string_view user, std::string_view side, const RecordKey& key,
                       std::string_view reason);
// Whether the user has any row on that side.
base::Result<bool> has_set_aside(store::Connection& conn, std::string_view user, std::string_view side);
base::Status clear_set_aside(store::Connection& conn, std::string_view user, std::string_view side,
                             const RecordKey& key);
// The user's rows of one side become exactly these keys, each with `reason`.
base::Status replace_set_aside(store::Connection& conn, std::string_view user, std::string_view side,
                               const std::vector<RecordKey>& keys, std::string_view reason);
// Every key of the user's rows on one side, in key order.
base::Result<std::vector<RecordKey>> set_aside_keys(store::Connection& conn, std::string_view user,
                                                    std::string_view side);
// At most `limit` rows of the user, by side and key.
base::Result<std::vector<SetAsideRow>> list_set_aside(store::Connection& conn, std::string_view user, int limit);

// The agreed keys (as agreed_record_keys) after `after` in key order (none: from the start), at
// most `limit`; or those of one account.
base::Result<std::vector<RecordKey>> agreed_record_keys_after(store::Connection& conn, std::string_view user,
                                                              const std::optional<RecordKey>& after, int limit);
base::Result<std::vector<RecordKey>> agreed_keys_of_account(store::Connection& conn, std::string_view user,
                                                            std::string_view account);

// How far the user's last finished pass looked at the local records: the generation and change
// number up to which it examined them (store/changes.hpp) and the live shops then.
struct PassMark {
  std::string generation;
  std::int64_t change = 0;
  std::vector<std::string> live;
};
// None without a row, or when the row cannot be read as one (the next pass then looks at all).
base::Result<std::optional<PassMark>> read_pass_mark(store::Connection& conn, std::string_view user);
base::Status write_pass_mark(store::Connection& conn, std::string_view user, const PassMark& mark);

// Keys the next pass examines whatever their change numbers.
base::Status add_pending(store::Connection& conn, std::string_view user, const RecordKey& key);
struct PendingKeys {
  std::vector<RecordKey> keys;
  std::int64_t last = 0;  // the newest row read
};
base::Result<PendingKeys> read_pending(store::Connection& conn, std::string_view user);
// Forgets the rows up to `last` (the ones a finished pass read); later ones stay.
base::Status drop_pending(store::Connection& conn, std::string_view user, std::int64_t last);

}  // namespace cloud
