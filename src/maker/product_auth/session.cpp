#include "maker/product_auth/session.hpp"

#include "core/state.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "store/database.hpp"

namespace product_auth {
namespace {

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

// The user reads the fixed text; SQLite's (or the keyring's) reason goes to the log.
base::Error failed(const char* text, std::string_view cause) {
  base::log::warn("product session", std::string(text) + ": " + std::string(cause));
  return base::fail(text);
}

base::Result<std::optional<StoredRow>> read_row(store::Connection& conn) {
  auto q = conn.query(kReadSession);
  if (!q.ok()) return failed(kSessionReadFailed, q.error());
  auto row = q->step();
  if (!row.ok()) return failed(kSessionReadFailed, row.error());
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
    if (!cached) return tokens.unavailable_reason();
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

// Deletes the token item once its row is gone. A failure is no error: without the row no session
// exists, and the next save replaces the item.
void forget_token(SessionTokens& tokens) {
  if (auto erased = tokens.erase(); !erased.ok())
    base::log::info("product session", "the token item of a cleared session stays: " + erased.error());
}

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
    : secrets_(std::move(secrets)), config_(std::move(config)), reason_(platform::keyring_unavailable()) {}

base::Status SessionTokens::load() {
  auto read = secrets_->read(config_.token_item);
  std::lock_guard lock(mu_);
  if (!read.ok()) {
    reason_ = read.take_error();
    return reason_;
  }
  token_ = read->value_or(std::string());
  return base::ok();
}

std::optional<std::string> SessionTokens::cached() const {
  std::lock_guard lock(mu_);
  return token_;
}

base::Error SessionTokens::unavailable_reason() const {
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
  if (tokens.cached() != session.token) return failed(kSessionSaveFailed, "the token is not in the keyring");
  {
    auto q = conn.query(kUpsertSession);
    if (!q.ok()) return failed(kSessionSaveFailed, q.error());
    q->bind(1, session.user_id).bind(2, session.expires_at);
    if (auto run = q->run(); !run.ok()) return failed(kSessionSaveFailed, run.error());
  }
  auto body = base::dump(session.profile);
  if (!body.ok()) return failed(kProfileSaveFailed, "the profile is not valid UTF-8");
  auto q = conn.query(kUpsertProfile);
  if (!q.ok()) return failed(kProfileSaveFailed, q.error());
  q->bind(1, session.user_id).bind(2, *body);
  if (auto run = q->run(); !run.ok()) return failed(kProfileSaveFailed, run.error());
  return base::ok();
}

// ---- taking the lock ----------------------------------------------------------------------------

base::Status save_session(const service::State& state, const Session& session) {
  SessionTokens* tokens = tokens_of(state);
  if (!tokens) return failed(kSessionSaveFailed, "no keyring");
  if (auto stored = tokens->store(session.token); !stored.ok()) return failed(kSessionSaveFailed, stored.error());
  BASE_ASSIGN_OR_RETURN(auto guard, service::lock_database(state));
  return save_session(guard.conn(), *tokens, session);
}

base::Result<std::optional<Session>> load_session(const service::State& state) {
  SessionTokens* tokens = tokens_of(state);
  if (!tokens) return platform::keyring_unavailable();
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
    if (auto deleted = guard.conn().exec(kDeleteSession); !deleted.ok())
      return failed(kSignOutFailed, deleted.error());
  }
  // Outside the lock.
  if (SessionTokens* tokens = tokens_of(state)) forget_token(*tokens);
  return base::ok();
}

void reload_unknown_token(const service::State& state) {
  SessionTokens* tokens = tokens_of(state);
  if (tokens == nullptr || tokens->cached()) return;
  if (auto loaded = tokens->load(); !loaded.ok())
    base::log::info("product session", "the keyring is still out of reach: " + loaded.error());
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
  if (auto stored = tokens.store(token); !stored.ok()) {
    base::log::info("product session", "the token stays in its row until the next read: " + stored.error());
    return;
  }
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
  // A session past its end is cleared whatever its token is, so its token is never asked for: an
  // expired session must not keep start-up waiting on (or stopped by) the keyring.
  if (row && base::now_ms() < row->expires_at) {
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
    if (auto deleted = guard.conn().exec(kDeleteSession); !deleted.ok())
      return failed(kStartupCleanupFailed, deleted.error());
  }
  forget_token(tokens);
  return base::ok();
}

}  // namespace product_auth
