#include "maker/product_auth/session.hpp"

#include "core/state.hpp"
#include "base/clock.hpp"
#include "store/database.hpp"

namespace product_auth {
namespace {

constexpr std::string_view kCreateTables =
    "CREATE TABLE IF NOT EXISTS product_session(id INTEGER PRIMARY KEY CHECK(id=1),token TEXT NOT NULL,"
    "user_id TEXT NOT NULL,expires_at INTEGER NOT NULL);CREATE TABLE IF NOT EXISTS product_profile("
    "user_id TEXT PRIMARY KEY,body TEXT NOT NULL)";
constexpr std::string_view kReadSession =
    "SELECT token,user_id,expires_at,COALESCE((SELECT body FROM product_profile WHERE "
    "user_id=product_session.user_id),'{}') FROM product_session WHERE id=1";
constexpr std::string_view kUpsertSession =
    "INSERT INTO product_session(id,token,user_id,expires_at) VALUES(1,'',?1,?2) ON CONFLICT(id) DO "
    "UPDATE SET token=excluded.token,user_id=excluded.user_id,expires_at=excluded.expires_at";
constexpr std::string_view kUpsertProfile =
    "INSERT INTO product_profile VALUES(?1,?2) ON CONFLICT(user_id) DO UPDATE SET body=excluded.body";
// Empties the column only while it still holds the token that was moved.
constexpr std::string_view kClearRowToken = "UPDATE product_session SET token='' WHERE id=1 AND token=?1";
constexpr std::string_view kDeleteSession = "DELETE FROM product_session";

bool token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Row 1 as stored: `row_token` is the token column (non-empty only for rows of older releases).
struct StoredRow {
  std::string row_token;
  std::string user_id;
  std::int64_t expires_at = 0;
  base::json profile;
};

base::Status ensure_tables(store::Connection& conn) {
  if (!conn.exec(kCreateTables).ok()) return base::fail(kSessionInitFailed);
  return base::ok();
}

base::Result<std::optional<StoredRow>> read_row(store::Connection& conn) {
  BASE_TRY(ensure_tables(conn));
  auto q = conn.query(kReadSession);
  if (!q.ok()) return base::fail(kSessionReadFailed);
  auto row = q->step();
  if (!row.ok()) return base::fail(kSessionReadFailed);
  if (!*row) return std::optional<StoredRow>();
  StoredRow out;
  out.row_token = std::string(q->column_text(0));
  out.user_id = std::string(q->column_text(1));
  out.expires_at = q->column_int64(2);
  auto profile = base::parse(q->column_text(3));
  out.profile = profile.ok() ? std::move(*profile) : base::json::object();
  return std::optional<StoredRow>(std::move(out));
}

// The session of a stored row. A row token wins (it has not been moved yet); otherwise the copy
// of the keyring item, which must be known.
base::Result<Session> session_of(StoredRow row, const SessionTokens& tokens) {
  Session s;
  if (!row.row_token.empty()) {
    s.token = std::move(row.row_token);
  } else {
    auto cached = tokens.cached();
    if (!cached) return base::fail(tokens.unavailable_reason());
    s.token = std::move(*cached);
  }
  s.user_id = std::move(row.user_id);
  s.expires_at = row.expires_at;
  s.profile = std::move(row.profile);
  return s;
}

bool usable(const Session& s, std::string_view marker) {
  return is_valid_token(s.token, marker) && base::now_ms() < s.expires_at;
}

base::Status as_status(base::Result<bool> switched) {
  if (!switched.ok()) return switched.take_error();
  return base::ok();
}

SessionTokens* tokens_of(const service::State& state) { return state.session_tokens.get(); }

}  // namespace

// ---- forms and status -------------------------------------------------------------------------

bool is_valid_token(std::string_view token, std::string_view marker) {
  if (token.size() != 46 || marker.size() != 2) return false;
  for (char c : marker)
    if (c < 'a' || c > 'z') return false;
  if (token.substr(0, 2) != marker || token[2] != '_') return false;
  return is_valid_attempt_token(token.substr(3));
}

bool is_valid_attempt_token(std::string_view token) {
  if (token.size() != 43) return false;
  for (char c : token)
    if (!token_char(c)) return false;
  return true;
}

bool is_valid_expiry(std::optional<std::int64_t> value) {
  if (!value) return false;
  if (!(base::now_ms() < *value)) return false;
  // Compared as now + 60 days >= value without overflowing near the top of the range.
  return *value - kMaxSessionMs <= base::now_ms();
}

bool session_needs_renewal(const std::optional<Session>& session, std::string_view marker) {
  if (!session) return false;
  return base::now_ms() >= session->expires_at || !is_valid_token(session->token, marker);
}

base::json status_json(const Session& session) {
  base::json user = session.profile.is_object() ? session.profile : base::json::object();
  user["id"] = session.user_id;
  return base::json{{"connected", true},
                    {"session", base::json{{"expiresAt", session.expires_at}}},
                    {"user", std::move(user)}};
}

std::optional<base::json> profile_to_json(const std::optional<Session>& session) {
  if (!session) return std::nullopt;
  return status_json(*session);
}

// ---- the token in memory ----------------------------------------------------------------------

SessionTokens::SessionTokens(std::shared_ptr<platform::SecretStore> secrets, SessionConfig config)
    : secrets_(std::move(secrets)), config_(std::move(config)), reason_(platform::kKeyringUnavailable) {}

base::Status SessionTokens::load() {
  auto read = secrets_->read(config_.token_item);
  std::lock_guard lock(mu_);
  if (!read.ok()) {
    reason_ = read.error();
    return read.take_error();
  }
  token_ = read->value_or(std::string());
  return base::ok();
}

std::optional<std::string> SessionTokens::cached() const {
  std::lock_guard lock(mu_);
  return token_;
}

std::string SessionTokens::unavailable_reason() const {
  std::lock_guard lock(mu_);
  return reason_;
}

base::Status SessionTokens::store(std::string_view token) {
  BASE_TRY(secrets_->write(config_.token_item, token));
  std::lock_guard lock(mu_);
  token_ = std::string(token);
  return base::ok();
}

base::Status SessionTokens::erase() {
  auto removed = secrets_->remove(config_.token_item);
  std::lock_guard lock(mu_);
  token_ = std::string();
  return removed;
}

// ---- under the caller's lock --------------------------------------------------------------------

base::Result<std::optional<Session>> read_session(store::Connection& conn, const SessionTokens& tokens) {
  BASE_ASSIGN_OR_RETURN(std::optional<StoredRow> row, read_row(conn));
  if (!row) return std::optional<Session>();
  BASE_ASSIGN_OR_RETURN(Session s, session_of(std::move(*row), tokens));
  return std::optional<Session>(std::move(s));
}

base::Status save_session(store::Connection& conn, const SessionTokens& tokens, const Session& session) {
  // The keyring write comes first and outside the lock; a row must never point at a token the
  // keyring does not hold.
  if (tokens.cached() != session.token) return base::fail(kSessionSaveFailed);
  if (!conn.exec(kCreateTables).ok()) return base::fail(kSessionSaveFailed);
  {
    auto q = conn.query(kUpsertSession);
    if (!q.ok()) return base::fail(kSessionSaveFailed);
    q->bind(1, session.user_id).bind(2, session.expires_at);
    if (!q->run().ok()) return base::fail(kSessionSaveFailed);
  }
  auto body = base::dump(session.profile);
  if (!body.ok()) return base::fail(kProfileSaveFailed);
  auto q = conn.query(kUpsertProfile);
  if (!q.ok()) return base::fail(kProfileSaveFailed);
  q->bind(1, session.user_id).bind(2, *body);
  if (!q->run().ok()) return base::fail(kProfileSaveFailed);
  return base::ok();
}

// ---- taking the lock ----------------------------------------------------------------------------

base::Status save_session(const service::State& state, const Session& session) {
  SessionTokens* tokens = tokens_of(state);
  if (!tokens || !tokens->store(session.token).ok()) return base::fail(kSessionSaveFailed);
  BASE_ASSIGN_OR_RETURN(auto guard, service::lock_database(state));
  return save_session(guard.conn(), *tokens, session);
}

base::Result<std::optional<Session>> load_session(const service::State& state) {
  SessionTokens* tokens = tokens_of(state);
  if (!tokens) return base::fail(std::string(platform::kKeyringUnavailable));
  std::optional<Session> found;
  bool token_in_row = false;
  {
    BASE_ASSIGN_OR_RETURN(auto guard, service::lock_database(state));
    BASE_ASSIGN_OR_RETURN(std::optional<StoredRow> row, read_row(guard.conn()));
    if (!row) return std::optional<Session>();
    token_in_row = !row->row_token.empty();
    BASE_ASSIGN_OR_RETURN(Session s, session_of(std::move(*row), *tokens));
    if (usable(s, tokens->config().token_marker)) {
      auto owner = workspace::load_owner(guard.conn());
      if (owner.ok() && *owner && **owner == s.user_id) found = std::move(s);
    }
  }
  if (token_in_row) move_row_token(*state.db, *tokens);
  return found;
}

base::Status sign_out_locally(const service::State& state, const workspace::Seeder& seed) {
  {
    BASE_ASSIGN_OR_RETURN(auto guard, service::lock_database(state));
    BASE_TRY(as_status(workspace::switch_owner(guard.conn(), "", seed)));
    if (!ensure_tables(guard.conn()).ok() || !guard.conn().exec(kDeleteSession).ok())
      return base::fail(kSignOutFailed);
  }
  // Outside the lock; a failure is ignored (the row is gone, and the next save replaces the item).
  if (SessionTokens* tokens = tokens_of(state)) (void)tokens->erase();
  return base::ok();
}

void move_row_token(store::Database& db, SessionTokens& tokens) {
  std::string token;
  {
    auto guard = db.lock();
    if (!guard.ok()) return;
    auto row = read_row(guard->conn());
    if (!row.ok() || !*row || (*row)->row_token.empty()) return;
    token = std::move((*row)->row_token);
  }
  if (!tokens.store(token).ok()) return;
  auto guard = db.lock();
  if (!guard.ok()) return;
  auto q = guard->conn().query(kClearRowToken);
  if (!q.ok()) return;
  q->bind(1, token);
  (void)q->run();
}

base::Status restore_session_at_startup(store::Database& db, SessionTokens& tokens,
                                        const workspace::Seeder& seed) {
  std::optional<StoredRow> row;
  {
    BASE_ASSIGN_OR_RETURN(auto guard, db.lock());
    BASE_ASSIGN_OR_RETURN(row, read_row(guard.conn()));
  }
  if (row) {
    if (!row->row_token.empty()) {
      move_row_token(db, tokens);
    } else if (!tokens.cached()) {
      // The token is only in the keyring. If the keyring cannot be asked, nothing is known about
      // the session: stop here, with the owner and the session rows as they are.
      BASE_TRY(tokens.load());
    }
    BASE_ASSIGN_OR_RETURN(Session s, session_of(std::move(*row), tokens));
    if (usable(s, tokens.config().token_marker)) {
      BASE_ASSIGN_OR_RETURN(auto guard, db.lock());
      return as_status(workspace::switch_owner(guard.conn(), s.user_id, seed));
    }
  }
  {
    BASE_ASSIGN_OR_RETURN(auto guard, db.lock());
    BASE_ASSIGN_OR_RETURN(std::optional<std::string> owner, workspace::load_owner(guard.conn()));
    if (owner) BASE_TRY(as_status(workspace::switch_owner(guard.conn(), "", seed)));
    if (!guard.conn().exec(kDeleteSession).ok()) return base::fail(kStartupCleanupFailed);
  }
  (void)tokens.erase();
  return base::ok();
}

}  // namespace product_auth
