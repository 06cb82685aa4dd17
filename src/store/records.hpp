#pragma once
// The record store: JSON records under (kind, account, id), the audit log, meta markers, dedup
// keys and the credential rows. Each operation is one statement on a connection the caller holds
// under the store lock, inside whatever transaction the caller has opened.
//
// `records` is written here and by the workspace switch only, always with named columns and never
// with REPLACE (INSERT OR REPLACE, REPLACE, UPDATE OR REPLACE): a REPLACE of another process's
// connection deletes rows without running their removal trigger, and only the schema's
// triggers, not this code, can catch that (store/changes.hpp). Named columns keep a build from
// before the change numbers out: its statements name none (`INSERT INTO records VALUES(?1,?2,?3,
// ?4)`), so against the fifth column every insert, upsert and workspace switch of it fails on a
// database this build opened.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cookie_jar.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "store/credential_vault.hpp"
#include "store/sqlite.hpp"

namespace service {
struct State;
}

namespace store {

class CredentialVault;

inline constexpr const char* kRecordMissing = "记录不存在";

// ---- records ----------------------------------------------------------------------------------

// The stored record; "记录不存在" when there is no such row. A failing query gives SQLite's text;
// a body that is not JSON gives the JSON reader's text.
base::Result<base::json> get_record(Connection& conn, std::string_view kind, std::string_view account,
                                    std::string_view id);
// Like get_record, but a missing row is none rather than an error.
base::Result<std::optional<base::json>> find_record(Connection& conn, std::string_view kind,
                                                    std::string_view account, std::string_view id);
// Upserts the record as compact JSON (keys in byte order); an existing row keeps its place.
base::Status put_record(Connection& conn, std::string_view kind, std::string_view account,
                        std::string_view id, const base::json& record);
// Upserts a body that is already in the stored form (compact JSON, keys in byte order), for bulk
// writers that build the text themselves.
base::Status put_record_text(Connection& conn, std::string_view kind, std::string_view account,
                             std::string_view id, std::string_view body);
// Adds a record whose body is already in the stored form. A record under the key already is an
// error (SQLite's text) and stays as it was: for writers that only ever add.
base::Status insert_record_text(Connection& conn, std::string_view kind, std::string_view account,
                                std::string_view id, std::string_view body);
// Every record of the kind, of all accounts, in first-insertion order. All or nothing.
base::Result<std::vector<base::json>> list_records(Connection& conn, std::string_view kind);
// The records of the kind whose owner passes `keep`: the text of the body's top-level member
// `owner_key`, or "" when the body has no such text. A body in the stored form is only scanned
// for its owner, so the records of other owners are never read into trees. All or nothing, as
// list_records: a body that is not JSON fails, whoever owns it.
base::Result<std::vector<base::json>> list_records_of(Connection& conn, std::string_view kind,
                                                      std::string_view owner_key,
                                                      const std::function<bool(std::string_view)>& keep);
// Deletes the record; a missing record is no failure.
base::Status delete_record(Connection& conn, std::string_view kind, std::string_view account,
                           std::string_view id);

// ---- audit log --------------------------------------------------------------------------------

inline constexpr const char* kAuditSuccess = "success";
inline constexpr const char* kAuditFailed = "failed";
inline constexpr const char* kAuditUnknown = "unknown";
inline constexpr int kNewestAuditLimit = 100;

// Appends one entry stamped with base::now_ms().
base::Status append_audit(Connection& conn, std::string_view account, std::string_view action,
                          std::string_view status, std::string_view detail);
// One row of "SELECT id,account,action,status,detail,time ..." as a log entry
// {accountId, action, detail, id, status, time}.
base::Result<base::json> audit_row(const Query& row);
// The newest 100 log entries, newest first, as a JSON array.
base::Result<base::json> newest_audit(Connection& conn);

// ---- meta markers and dedup keys --------------------------------------------------------------

base::Result<std::optional<std::string>> read_meta(Connection& conn, std::string_view key);
base::Status write_meta(Connection& conn, std::string_view key, std::string_view value);
// "INSERT OR IGNORE" of a dedup key; true when the key was new.
base::Result<bool> insert_dedup(Connection& conn, std::string_view key);
base::Result<bool> has_dedup(Connection& conn, std::string_view key);

// ---- credential rows --------------------------------------------------------------------------

// A marketplace cookie jar: cookie name to value, in ascending byte order of the names.
using Cookies = base::CookieJar;

inline constexpr const char* kCredentialsUnreadable = "无法读取本地登录凭据";
inline constexpr const char* kCredentialsMalformed = "本地登录凭据格式异常，请重新登录";
inline constexpr const char* kCredentialsUnwritable = "登录凭据无法保存";
inline constexpr const char* kCredentialsNotSaved = "无法保存本地登录凭据";
inline constexpr const char* kCredentialsNotRemoved = "无法移除本地登录凭据";

// The account's jar, or none when it has no row. A sealed value is opened through `vault` (none:
// a sealed value reads as malformed); a plain JSON object text is taken unchanged.
base::Result<std::optional<Cookies>> load_credentials(Connection& conn, CredentialVault* vault,
                                                      std::string_view account);
// The two halves of load_credentials, for readers that open the jar with the store lock released
// (opening may have to ask the keyring for the credentials key). The row's stored text, or none;
// "无法读取本地登录凭据" when the query fails.
base::Result<std::optional<std::string>> read_credentials(Connection& conn, std::string_view account);
// The jar of a stored text. A keyring that cannot be used gives the keyring's error (the jar is
// intact); anything else that does not open or parse gives "本地登录凭据格式异常，请重新登录".
base::Result<Cookies> open_credentials(CredentialVault* vault, std::string_view account, std::string stored);
// The compact JSON object text of a jar (names in byte order); "登录凭据无法保存" when a name or
// value is not valid UTF-8.
base::Result<std::string> cookies_text(const Cookies& cookies);
// Writes the jar's row, sealed through `vault`; without a vault nothing is written.
// "登录凭据无法保存" when the jar cannot be written as JSON, "无法保存本地登录凭据" when sealing or
// the upsert fails.
base::Status save_credentials(Connection& conn, CredentialVault* vault, std::string_view account,
                              const Cookies& cookies);
// The two halves of save_credentials, for writers that seal with the store lock released (sealing
// may ask the keyring). The sealed text of a jar for the account's row, with the errors above;
// then its upsert, "无法保存本地登录凭据" when that fails.
base::Result<std::string> seal_credentials(CredentialVault* vault, std::string_view account,
                                           const Cookies& cookies);
base::Status store_sealed_credentials(Connection& conn, std::string_view account, std::string_view sealed);
// "DELETE FROM credentials WHERE account=?1"; SQLite's text on failure.
base::Status delete_credentials(Connection& conn, std::string_view account);

// Raw rows, for re-sealing older plain values: the stored text as it is.
struct CredentialRow {
  std::string account;
  std::string stored;
};
base::Result<std::vector<CredentialRow>> read_credential_rows(Connection& conn);
// Upserts a row's stored text unchanged (the caller has sealed it).
base::Status write_credential_row(Connection& conn, std::string_view account, std::string_view stored);

// ---- account removal --------------------------------------------------------------------------

// Removes the account's credentials, then every record of it, then its audit entries, all or
// nothing (inside a savepoint). "无法移除本地登录凭据" when the credentials cannot be deleted;
// SQLite's text for the other deletions.
base::Status remove_account_data(Connection& conn, std::string_view account);

}  // namespace store

namespace service {

// Takes the store lock, reads the `accounts` record (account = id = account id) and releases the
// lock. "记录不存在" for an unknown account; "数据库暂时不可用" when the lock is unusable.
base::Result<base::json> load_account(const State& state, std::string_view account_id);

}  // namespace service
