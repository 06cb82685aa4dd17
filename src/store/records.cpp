/*
 * Keeps records, the audit log, meta markers, dedup keys and credential rows in SQLite, each
 * through a prepared Connection query. Record bodies are JSON text: writes store base::dump output
 * or text as given, and reads parse it, except on the list paths, which first use in_stored_form
 * to copy a body unchanged or to drop it by owner before parsing. append_record_list builds a
 * kind's rows as one JSON array and can reuse a StoredForms cache keyed by rowid and change
 * number. Credentials pass through a CredentialVault: sealed before any write and opened on load,
 * while older plain rows are read as they are. remove_account_data deletes an account's
 * credentials, records and audit rows inside one savepoint.
 */
#include "store/records.hpp"

#include <sqlite3.h>

#include <charconv>

#include "core/state.hpp"
#include "base/clock.hpp"
#include "base/cookie_jar.hpp"
#include "base/json_written.hpp"
#include "base/log.hpp"
#include "platform/secret_store.hpp"
#include "store/credential_vault.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/record_text.hpp"

namespace store {

namespace sql {
// The ON CONFLICT(kind,account,id) target of kPutRecord needs a uniqueness constraint on these
// three columns, so this lookup yields at most one row.
constexpr std::string_view kGetRecord = "SELECT body FROM records WHERE kind=?1 AND account=?2 AND id=?3";
// Every write numbers the row in the same statement: one more than the counter, which the
// schema's triggers then raise to it (store/changes.hpp).
constexpr std::string_view kPutRecord =
    "INSERT INTO records(kind,account,id,body,change) VALUES(?1,?2,?3,?4,"
    "(SELECT last+1 FROM record_clock WHERE id=1)) "
    "ON CONFLICT(kind,account,id) DO UPDATE SET body=excluded.body,change=excluded.change";
// Unlike kPutRecord there is no ON CONFLICT clause, so a row that already has the key makes the
// insert fail instead of replacing the body.
constexpr std::string_view kInsertRecord =
    "INSERT INTO records(kind,account,id,body,change) VALUES(?1,?2,?3,?4,"
    "(SELECT last+1 FROM record_clock WHERE id=1))";
// Rowid order is first-insertion order: the upsert in kPutRecord updates a row in place and keeps
// its rowid.
constexpr std::string_view kListRecords = "SELECT body FROM records WHERE kind=?1 ORDER BY rowid";
// Adds rowid and change to the body so append_record_list can match each row against the
// StoredForms cache and report rowids.
constexpr std::string_view kListRecordRows =
    "SELECT rowid,change,body FROM records WHERE kind=?1 ORDER BY rowid";
constexpr std::string_view kDeleteRecord = "DELETE FROM records WHERE kind=?1 AND account=?2 AND id=?3";
constexpr std::string_view kAppendAudit =
    "INSERT INTO audit(account,action,status,detail,time) VALUES(?1,?2,?3,?4,?5)";
// At most the 100 newest entries, newest first. The column order here is the order audit_row reads
// by index.
constexpr std::string_view kNewestAudit =
    "SELECT id,account,action,status,detail,time FROM audit ORDER BY id DESC LIMIT 100";
constexpr std::string_view kReadMeta = "SELECT value FROM meta WHERE key=?1";
constexpr std::string_view kWriteMeta =
    "INSERT INTO meta(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value";
// OR IGNORE turns a repeated key into a no-op with zero changes, which is what insert_dedup
// reports as false.
constexpr std::string_view kInsertDedup = "INSERT OR IGNORE INTO dedup(key) VALUES(?1)";
constexpr std::string_view kHasDedup = "SELECT 1 FROM dedup WHERE key=?1";
constexpr std::string_view kLoadCredentials = "SELECT cookies FROM credentials WHERE account=?1";
constexpr std::string_view kWriteCredentials =
    "INSERT INTO credentials(account,cookies) VALUES(?1,?2) ON CONFLICT(account) DO UPDATE SET "
    "cookies=excluded.cookies";
constexpr std::string_view kCredentialRows = "SELECT account,cookies FROM credentials ORDER BY rowid";
constexpr std::string_view kDeleteCredentials = "DELETE FROM credentials WHERE account=?1";
// Every kind's records of the account, not one kind.
constexpr std::string_view kDeleteAccountRecords = "DELETE FROM records WHERE account=?1";
constexpr std::string_view kDeleteAccountAudit = "DELETE FROM audit WHERE account=?1";
}  // namespace sql

// ---- records ----------------------------------------------------------------------------------

base::Result<std::optional<base::json>> find_record(Connection& conn, std::string_view kind,
                                                    std::string_view account, std::string_view id) {
  // No row gives an empty optional. A stored body that does not parse fails with the reader's
  // error instead.
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kGetRecord));
  q.bind(1, kind).bind(2, account).bind(3, id);
  BASE_ASSIGN_OR_RETURN(bool row, q.step());
  if (!row) return std::optional<base::json>();
  BASE_ASSIGN_OR_RETURN(auto value, base::parse(q.column_text(0)));
  return std::optional<base::json>(std::move(value));
}

base::Result<base::json> get_record(Connection& conn, std::string_view kind, std::string_view account,
                                    std::string_view id) {
  BASE_ASSIGN_OR_RETURN(auto found, find_record(conn, kind, account, id));
  // A missing record becomes a not_found error carrying kRecordMissing.
  if (!found) return base::fail(kRecordMissing, base::ErrorKind::not_found);
  return std::move(*found);
}

base::Status put_record(Connection& conn, std::string_view kind, std::string_view account,
                        std::string_view id, const base::json& record) {
  // Dumping first makes the stored text the stored form that in_stored_form later recognises, so
  // list paths can copy it unchanged.
  BASE_ASSIGN_OR_RETURN(std::string body, base::dump(record));
  return put_record_text(conn, kind, account, id, body);
}

base::Status put_record_text(Connection& conn, std::string_view kind, std::string_view account,
                             std::string_view id, std::string_view body) {
  // The text is stored as given, unchecked. A body not in the stored form still lists correctly,
  // but is read and written again on every list.
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kPutRecord));
  q.bind_ref(1, kind).bind_ref(2, account).bind_ref(3, id).bind_ref(4, body);
  return q.run();
}

base::Status insert_record_text(Connection& conn, std::string_view kind, std::string_view account,
                                std::string_view id, std::string_view body) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kInsertRecord));
  q.bind_ref(1, kind).bind_ref(2, account).bind_ref(3, id).bind_ref(4, body);
  return q.run();
}

// All or nothing: one body that does not parse fails the whole list.
base::Result<std::vector<base::json>> list_records(Connection& conn, std::string_view kind) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kListRecords));
  q.bind(1, kind);
  std::vector<base::json> out;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return out;
    BASE_ASSIGN_OR_RETURN(auto value, base::parse(q.column_text(0)));
    out.push_back(std::move(value));
  }
}

// `keep` sees the body's top-level `owner_key` member when it is a string, and "" otherwise (also
// for a body that is not an object).
base::Result<std::vector<base::json>> list_records_of(Connection& conn, std::string_view kind,
                                                      std::string_view owner_key,
                                                      const std::function<bool(std::string_view)>& keep) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kListRecords));
  q.bind(1, kind);
  std::vector<base::json> out;
  std::string owner;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return out;
    const std::string_view body = q.column_text(0);
    // For a body in the stored form, in_stored_form has already filled `owner`, so a rejected row
    // is skipped without parsing. Any other body leaves `owner` cleared and falls through to the
    // parse. A kept stored-form row is parsed and passed to `keep` a second time.
    if (in_stored_form(body, owner_key, &owner) && !keep(owner)) continue;
    BASE_ASSIGN_OR_RETURN(auto value, base::parse(body));
    const base::json* member = base::member(value, owner_key);
    if (!keep(member && member->is_string() ? std::string_view(member->get_ref<const std::string&>()) : "")) continue;
    out.push_back(std::move(value));
  }
}

// False when the member is missing or is not a string. A string is compared byte for byte with
// owner.value.
bool owned_by(const base::json& record, const RecordOwner& owner) {
  const base::json* member = base::member(record, owner.key);
  return member != nullptr && member->is_string() && member->get_ref<const std::string&>() == owner.value;
}

namespace {

// The same text appended to either output type, so the templates below serve both std::string and
// byte vectors.
void append_text(std::string& out, std::string_view text) { out += text; }
void append_text(std::vector<std::uint8_t>& out, std::string_view text) { base::append_bytes(out, text); }

}  // namespace

// Without `only`, the empty key and null owner ask in_stored_form for the form check alone. A body
// filtered out returns false with nothing appended, not even `prefix`. A body not in the stored
// form must parse (else the reader's error is returned), pass owned_by, and is appended as
// base::dump writes it.
template <class Out>
base::Result<bool> append_stored_body(std::string_view body, const RecordOwner* only, std::string_view prefix,
                                      Out& out) {
  std::string owner;
  if (in_stored_form(body, only ? only->key : std::string_view(), only ? &owner : nullptr)) {
    // A stored-form body that is not an object, or whose member is not a string, leaves `owner`
    // cleared and fails this comparison unless owner->value is empty.
    if (only != nullptr && owner != only->value) return false;
    append_text(out, prefix);
    append_text(out, body);
    return true;
  }
  BASE_ASSIGN_OR_RETURN(base::json value, base::parse(body));
  if (only != nullptr && !owned_by(value, *only)) return false;
  BASE_ASSIGN_OR_RETURN(std::string text, base::dump(value));
  append_text(out, prefix);
  append_text(out, text);
  return true;
}

namespace {

// 24 bytes hold the comma plus the at most 20 characters of an int64 (for example
// "-9223372036854775808"). The comma is written before every rowid but the first.
void append_rowid(std::string* rowids, bool first, std::int64_t rowid) {
  if (!rowids) return;
  char text[24];
  char* end = text;
  if (!first) *end++ = ',';
  end = std::to_chars(end, text + sizeof text, rowid).ptr;
  rowids->append(text, end);
}

}  // namespace

template <class Out>
base::Status append_record_list(Connection& conn, std::string_view kind, Out& out, const RecordOwner* only,
                                std::string* rowids, StoredForms* known) {
  // A whole list with `known`: a row it holds under the same rowid and change number is copied as
  // it stands, and `known` then holds the rows of this list found in the stored form. A failure
  // half-way leaves it with part of the list: what it holds was found so.
  std::vector<StoredForms::Row>* now = nullptr;
  // The cached rows of the previous list of this kind, moved out so that `now` is rebuilt from
  // this list alone.
  std::vector<StoredForms::Row> before;
  if (known != nullptr && only == nullptr) {
    // operator[] creates an empty entry for a kind not cached yet, so the first list of a kind
    // copies nothing from the cache.
    now = &known->kinds[std::string(kind)];
    before = std::move(*now);
    now->clear();
    now->reserve(before.size());
  }
  // With no cache `before` is empty, so `at` equals end() and the match below never succeeds.
  auto at = before.begin();
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kListRecordRows));
  q.bind(1, kind);
  append_text(out, "[");
  if (rowids) *rowids += '[';
  bool first = true;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) break;
    // Rowid and change number, the pair the cache compares. A write sets a new change number, so
    // an updated body is checked again.
    const StoredForms::Row read{q.column_int64(0), q.column_int64(1)};
    const std::string_view body = q.column_text(2);
    // `first` only flips once a row is appended, so rows skipped by `only` leave no stray comma.
    // For example, rows A (skipped), B and C give "[B,C]".
    const std::string_view prefix = first ? "" : ",";
    if (now != nullptr) {
      // Both in rowid order: the rows before this one are gone.
      while (at != before.end() && at->rowid < read.rowid) ++at;
      // A cached row whose rowid is gone from the table was passed over by the loop above. A row
      // not cached, or cached with another change number, is checked afresh.
      const bool same = at != before.end() && at->rowid == read.rowid && at->change == read.change;
      // Only rows appended unchanged go into `now`. A rewritten row stays out of it and is checked
      // again on the next list.
      if (same || in_stored_form(body)) {
        append_text(out, prefix);
        append_text(out, body);
        now->push_back(read);
      } else {
        // Without an owner filter append_stored_body either succeeds with true or fails, so its
        // bool is not needed here.
        BASE_TRY(append_stored_body(body, nullptr, prefix, out));
      }
    } else {
      // A row filtered out by `only` skips append_rowid too, so `rowids` lists exactly the records
      // in `out`, in the same order.
      BASE_ASSIGN_OR_RETURN(bool kept, append_stored_body(body, only, prefix, out));
      if (!kept) continue;
    }
    append_rowid(rowids, first, read.rowid);
    first = false;
  }
  append_text(out, "]");
  if (rowids) *rowids += ']';
  return base::ok();
}

template base::Result<bool> append_stored_body(std::string_view, const RecordOwner*, std::string_view, std::string&);
template base::Result<bool> append_stored_body(std::string_view, const RecordOwner*, std::string_view,
                                               std::vector<std::uint8_t>&);
template base::Status append_record_list(Connection&, std::string_view, std::string&, const RecordOwner*,
                                         std::string*, StoredForms*);
template base::Status append_record_list(Connection&, std::string_view, std::vector<std::uint8_t>&,
                                         const RecordOwner*, std::string*, StoredForms*);

base::Status delete_record(Connection& conn, std::string_view kind, std::string_view account,
                           std::string_view id) {
  // Deletes by the same three-column key as kGetRecord, so at most one row.
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kDeleteRecord));
  q.bind(1, kind).bind(2, account).bind(3, id);
  return q.run();
}

// ---- audit log --------------------------------------------------------------------------------

base::Status append_audit(Connection& conn, std::string_view account, std::string_view action,
                          std::string_view status, std::string_view detail) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kAppendAudit));
  // The entry's time is taken here in milliseconds; callers pass no time.
  q.bind(1, account).bind(2, action).bind(3, status).bind(4, detail).bind(5, base::now_ms());
  return q.run();
}

// Reads columns by index in kNewestAudit's order. Column 1 ("account") is written under the key
// "accountId".
base::Result<base::json> audit_row(const Query& row) {
  // Read strictly by type: a value of another type is a damaged row, not something to coerce.
  static constexpr const char* kKeys[] = {"id", "accountId", "action", "status", "detail", "time"};
  base::json entry = base::json::object();
  for (int c = 0; c < 6; ++c) {
    // Columns 0 (id) and 5 (time) must be SQLite integers. The other four must be text, so a NULL
    // or a blob fails the row.
    const bool integer = c == 0 || c == 5;
    const int type = row.column_type(c);
    if (integer ? type != SQLITE_INTEGER : type != SQLITE_TEXT)
      return base::fail(std::string("日志记录的 ") + kKeys[c] + " 类型无效");
    if (integer)
      entry[kKeys[c]] = row.column_int64(c);
    else
      entry[kKeys[c]] = std::string(row.column_text(c));
  }
  return entry;
}

// One damaged row fails the whole answer instead of being left out.
base::Result<base::json> newest_audit(Connection& conn) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kNewestAudit));
  base::json out = base::json::array();
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return out;
    BASE_ASSIGN_OR_RETURN(auto entry, audit_row(q));
    out.push_back(std::move(entry));
  }
}

// ---- meta markers and dedup keys --------------------------------------------------------------

base::Result<std::optional<std::string>> read_meta(Connection& conn, std::string_view key) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kReadMeta));
  q.bind(1, key);
  BASE_ASSIGN_OR_RETURN(bool row, q.step());
  // An absent key gives an empty optional, so an empty stored value stays distinct from no value.
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(std::string(q.column_text(0)));
}

base::Status write_meta(Connection& conn, std::string_view key, std::string_view value) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kWriteMeta));
  q.bind(1, key).bind(2, value);
  return q.run();
}

base::Result<bool> insert_dedup(Connection& conn, std::string_view key) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kInsertDedup));
  q.bind(1, key);
  BASE_TRY(q.run());
  // True only when this call inserted the key. A key already present gives false, with no error.
  return conn.changes() > 0;
}

base::Result<bool> has_dedup(Connection& conn, std::string_view key) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kHasDedup));
  q.bind(1, key);
  // step() reports whether a row came back, which is exactly whether the key exists.
  return q.step();
}

// ---- credential rows --------------------------------------------------------------------------

namespace {

// The cause goes only to the log. The caller gets the fixed kCredentialsUnreadable error with no
// database detail.
base::Error unreadable(std::string_view cause) {
  base::log::warn("credentials", "reading a row failed: " + std::string(cause));
  return base::fail(kCredentialsUnreadable);
}

base::Error not_saved(std::string_view step, std::string_view cause) {
  base::log::warn("credentials", std::string(step) + " failed: " + std::string(cause));
  return base::fail(kCredentialsNotSaved);
}

}  // namespace

// Query and step failures are mapped through unreadable instead of being passed on as the
// database's own errors.
base::Result<std::optional<std::string>> read_credentials(Connection& conn, std::string_view account) {
  auto q = conn.query(sql::kLoadCredentials);
  if (!q.ok()) return unreadable(q.error());
  q->bind(1, account);
  auto row = q->step();
  if (!row.ok()) return unreadable(row.error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(std::string(q->column_text(0)));
}

base::Result<Cookies> open_credentials(CredentialVault* vault, std::string_view account, std::string stored) {
  std::string plain;
  // Only a value the vault recognises as sealed is opened, with the account passed in, so other
  // rows take the plain path below.
  if (vault && vault->is_sealed(stored)) {
    auto opened = vault->open(stored, account);
    if (!opened.ok()) {
      // A keyring that cannot be reached leaves the jar intact: say so, rather than "malformed,
      // sign in again", which would have the user throw away a working login.
      if (base::is_keyring(opened.kind())) return opened.take_error();
      return base::fail(kCredentialsMalformed);
    }
    plain = std::move(*opened);
  } else {
    // An older row written before sealing existed: a plain JSON object text, read unchanged.
    // Without a vault a sealed value does not parse and lands here as malformed.
    plain = std::move(stored);
  }
  // Both paths end here: the plain text must be a JSON object of strings, or the jar is malformed.
  auto cookies = base::parse_string_object(plain);
  if (!cookies) return base::fail(kCredentialsMalformed);
  return std::move(*cookies);
}

base::Result<std::optional<Cookies>> load_credentials(Connection& conn, CredentialVault* vault,
                                                      std::string_view account) {
  BASE_ASSIGN_OR_RETURN(std::optional<std::string> stored, read_credentials(conn, account));
  if (!stored) return std::optional<Cookies>();
  BASE_ASSIGN_OR_RETURN(Cookies cookies, open_credentials(vault, account, std::move(*stored)));
  return std::optional<Cookies>(std::move(cookies));
}

base::Result<std::string> cookies_text(const Cookies& cookies) {
  base::json object = base::json::object();
  // Each cookie name becomes one object key holding its value.
  for (const auto& [name, value] : cookies) object[name] = value;
  auto text = base::dump(object);
  // A dump failure is reported as kCredentialsUnwritable, not as the writer's own error.
  if (!text.ok()) return base::fail(kCredentialsUnwritable);
  return std::move(*text);
}

base::Result<std::string> seal_credentials(CredentialVault* vault, std::string_view account,
                                           const Cookies& cookies) {
  // The text is built before the vault check, so a jar that cannot be written fails with
  // kCredentialsUnwritable even when there is no vault.
  BASE_ASSIGN_OR_RETURN(std::string text, cookies_text(cookies));
  // A jar is never written in clear text: without sealing there is no write.
  if (!vault) return not_saved("sealing", "no vault");
  auto sealed = vault->seal(text, account);
  if (!sealed.ok()) return not_saved("sealing", sealed.error());
  return std::move(*sealed);
}

base::Status store_sealed_credentials(Connection& conn, std::string_view account, std::string_view sealed) {
  // A failed write is logged with its cause and reported only as kCredentialsNotSaved.
  if (auto written = write_credential_row(conn, account, sealed); !written.ok())
    return not_saved("writing the row", written.error());
  return base::ok();
}

base::Status save_credentials(Connection& conn, CredentialVault* vault, std::string_view account,
                              const Cookies& cookies) {
  // Sealing comes first, so any sealing failure returns before the row is touched.
  BASE_ASSIGN_OR_RETURN(std::string sealed, seal_credentials(vault, account, cookies));
  return store_sealed_credentials(conn, account, sealed);
}

// Writes `stored` as given, replacing any row of the account, and does no sealing of its own.
base::Status write_credential_row(Connection& conn, std::string_view account, std::string_view stored) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kWriteCredentials));
  q.bind(1, account).bind(2, stored);
  return q.run();
}

base::Status delete_credentials(Connection& conn, std::string_view account) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kDeleteCredentials));
  q.bind(1, account);
  return q.run();
}

// Rows in rowid order, each with its stored text as it is, sealed or not.
base::Result<std::vector<CredentialRow>> read_credential_rows(Connection& conn) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kCredentialRows));
  std::vector<CredentialRow> out;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return out;
    out.push_back({std::string(q.column_text(0)), std::string(q.column_text(1))});
  }
}

// ---- account removal --------------------------------------------------------------------------

base::Status remove_account_data(Connection& conn, std::string_view account) {
  // One savepoint, so that a failure half-way never leaves an account without its cookies but
  // with its records (or the reverse); it nests inside a caller's transaction as well.
  return with_savepoint(conn, "remove_account_data", [&]() -> base::Status {
    // Credentials go first. Their failure is logged and reported as kCredentialsNotRemoved before
    // records or audit rows are touched.
    if (auto deleted = delete_credentials(conn, account); !deleted.ok()) {
      base::log::warn("credentials", "deleting a row failed: " + deleted.error());
      return base::fail(kCredentialsNotRemoved);
    }
    {
      // The block ends this query's life before the next statement reuses the name `q`.
      BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kDeleteAccountRecords));
      q.bind(1, account);
      BASE_TRY(q.run());
    }
    BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kDeleteAccountAudit));
    q.bind(1, account);
    return q.run();
  });
}

}  // namespace store

namespace service {

base::Result<base::json> load_account(const State& state, std::string_view account_id) {
  // The guard is held until the read returns, so the lookup runs under the database lock.
  BASE_ASSIGN_OR_RETURN(auto guard, lock_database(state));
  // An account record uses the account id both as its account and as its id.
  return store::get_record(guard.conn(), store::kind::kAccounts, account_id, account_id);
}

}  // namespace service
