#pragma once
// The product session: the signed-in product user's bearer token, user id, expiry and profile.
// The row lives in `product_session` (its token column stays empty), the token in the keyring
// item "product-session", and a copy of the token in memory (`SessionTokens`) so that reading the
// session under the database lock never waits on the keyring. The workspace owner follows the
// session's user; the signed-out workspace belongs to the owner "".
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "maker/client/backend.hpp"
#include "platform/secret_store.hpp"
#include "store/workspace.hpp"

namespace service {
struct State;
}
namespace store {
class Connection;
class Database;
}  // namespace store

namespace product_auth {

struct SessionConfig {
  // The two lowercase letters that begin every session token of the maker's backend.
  std::string token_marker = std::string(maker::kTokenMarker);
  // The keyring item of the token.
  std::string token_item = "product-session";
};

struct Session {
  std::string token;
  std::string user_id;
  std::int64_t expires_at = 0;
  base::json profile = base::json::object();
};

// The longest session a sign-in accepts: 60 days.
inline constexpr std::int64_t kMaxSessionMs = 5'184'000'000;

inline constexpr const char* kSessionReadFailed = "无法读取登录状态";
inline constexpr const char* kSessionSaveFailed = "无法保存登录状态";
inline constexpr const char* kProfileSaveFailed = "无法保存账号资料";
inline constexpr const char* kSignOutFailed = "无法清除登录状态";
inline constexpr const char* kStartupCleanupFailed = "无法清理登录状态";

// Session-token form: 46 bytes, the marker's two lowercase letters, "_", then 43 characters of
// A-Z a-z 0-9 "-" "_".
bool is_valid_token(std::string_view token, std::string_view marker = SessionConfig{}.token_marker);
// Attempt-token form: exactly 43 characters of A-Z a-z 0-9 "-" "_".
bool is_valid_attempt_token(std::string_view token);
// now < value <= now + 60 days, for a value that is present.
bool is_valid_expiry(std::optional<std::int64_t> value);
// A session is given and has expired (now >= expires_at) or its token is malformed.
bool session_needs_renewal(const std::optional<Session>& session,
                           std::string_view marker = SessionConfig{}.token_marker);
// {connected: true, session: {expiresAt}, user: profile object with "id" = user_id}.
base::json status_json(const Session& session);
std::optional<base::json> profile_to_json(const std::optional<Session>& session);

// What is known of the keyring's token item, kept in memory. Reads of the session consult only
// this copy; the keyring is reached by load/store/erase, which callers run without the database
// lock. Thread-safe.
class SessionTokens {
 public:
  explicit SessionTokens(std::shared_ptr<platform::SecretStore> secrets, SessionConfig config = {});

  // Reads the item into memory (a missing item is the empty token). A keyring that cannot be
  // used is an error and leaves the copy unknown, never "missing".
  base::Status load();
  // The token in memory: none until a load, store or erase succeeded ("" = no item).
  std::optional<std::string> cached() const;
  // Why the copy is unknown: the last load's error.
  base::Error unavailable_reason() const;
  // Writes the item (create or replace), then the copy.
  base::Status store(std::string_view token);
  // Deletes the item. The copy forgets the token whatever the keyring answers: without the row no
  // session exists, and the next store replaces a left-over item.
  base::Status erase();

  const SessionConfig& config() const { return config_; }

 private:
  std::shared_ptr<platform::SecretStore> secrets_;
  SessionConfig config_;
  mutable std::mutex mu_;
  std::optional<std::string> token_;
  base::Error reason_;
};

// ---- under the caller's database lock ---------------------------------------------------------

// The stored session, or none. The token comes from the row when an older release left it there
// (see `move_row_token`), else from the copy in memory; when that copy is unknown the read fails
// with the keyring's text rather than reading as "no token", which would sign the user out.
base::Result<std::optional<Session>> read_session(store::Connection& conn, const SessionTokens& tokens);
// Writes row 1 (token column empty) and the profile row. The token must already be in the
// keyring through `tokens.store` (done without the database lock); otherwise "无法保存登录状态"
// and nothing is written.
base::Status save_session(store::Connection& conn, const SessionTokens& tokens, const Session& session);

// ---- taking the database lock themselves --------------------------------------------------------

// Stores the token in the keyring, then the rows under the database lock.
base::Status save_session(const service::State& state, const Session& session);
// The usable session: well-formed token, not expired, and the workspace owner is its user.
base::Result<std::optional<Session>> load_session(const service::State& state);
// Switches the workspace to "" (parking the user's rows), deletes the session row, then deletes
// the keyring item (a failure of that last step is ignored).
base::Status sign_out_locally(const service::State& state, const workspace::Seeder& seed);

// Asks the keyring again for the token while the copy in memory is unknown (the keyring could not
// be used at start-up); a no-op once it is known. A failure is kept as the copy's reason, which
// the next read of the session reports. Called without the database lock.
void reload_unknown_token(const service::State& state);

// Start-up (and the one-shot backup), right after the database opens. Keeps a usable session
// (switching the workspace to its user) or clears an unusable one (switching to ""). A keyring
// that cannot be used while a session row needs its token is an error, and then the workspace
// owner and the session rows stay as they are: a locked keyring never signs anyone out.
base::Status restore_session_at_startup(store::Database& db, SessionTokens& tokens,
                                        const workspace::Seeder& seed);

// Moves a token that an older release left in the row into the keyring and empties the column.
// No-op when the column is already empty; a failure leaves the row for the next try and is not
// reported. Takes the database lock itself, never across the keyring write.
void move_row_token(store::Database& db, SessionTokens& tokens);

}  // namespace product_auth
