/*
 * Runs the six app_auth_* actions. run_action takes Auth's lock, reads the stored session, signs
 * out one that is expired or malformed, and hands an Action carrying that session to the handler
 * the action names. status mends the workspace owner and rechecks the user at the backend at most
 * once per kRecheckIntervalMs. start opens a backend attempt and a login window; poll asks about
 * that attempt, and on success sign_in stores the token and the rows. profile and survey send
 * edits and store the returned profile; logout tells the backend, then clears locally.
 */
#include "maker/product_auth/sign_in.hpp"

#include "core/state.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "maker/product_auth/login_window.hpp"
#include "store/database.hpp"

namespace product_auth {
namespace {

using base::json;
using maker::Outcome;

// One savepoint around the owner switch and the session rows in sign_in, so either both land or
// neither does.
constexpr store::SavepointName kSignInSavepoint = "product_sign_in";

// One action: its shared state and the session read at its start.
struct Action {
  Auth& auth;
  service::State& state;
  platform::Shell& shell;
  const json& payload;
  // The session as run_action left it, possibly cleared; status, profile and survey overwrite its
  // profile in place before saving it.
  std::optional<Session> session;

  const maker::Backend& backend() const { return auth.backend(); }
  // The backend's own marker, passed to session_of_answer so a returned token is checked against
  // it rather than the SessionConfig default.
  const std::string& marker() const { return backend().config().token_marker; }
};

json disconnected() { return json{{"connected", false}}; }

json disconnected_with(const char* flag) { return json{{"connected", false}, {flag, true}}; }

// A state without session tokens fails with the keyring text, so a session read errors out instead
// of reading as signed out.
base::Result<SessionTokens*> tokens_of(const service::State& state) {
  if (!state.session_tokens) return base::fail(std::string(platform::kKeyringUnavailable));
  return state.session_tokens.get();
}

// The stored session as it is, not compared with the workspace owner.
base::Result<std::optional<Session>> read_stored(const service::State& state) {
  BASE_ASSIGN_OR_RETURN(SessionTokens * tokens, tokens_of(state));
  BASE_ASSIGN_OR_RETURN(auto guard, service::lock_database(state));
  return read_session(guard.conn(), *tokens);
}

base::Status sign_out(const Action& a) {
  // Takes the operation lock before sign_out_locally takes the database lock, keeping the lock
  // order; no caller holds either lock at this point.
  base::AsyncMutex::Guard operation = a.state.operation_lock.lock();
  return sign_out_locally(a.state, a.auth.seed());
}

// The `id` text of the answer's `user` object, when there is one.
const json* user_of(const json& body) {
  const json* user = base::member(body, "user");
  return user != nullptr && user->is_object() ? user : nullptr;
}

// A null user or a missing or non-string id gives false, so a malformed answer counts as a
// different identity.
bool user_id_is(const json* user, const std::string& user_id) {
  const json* id = user ? base::member(*user, "id") : nullptr;
  return id != nullptr && id->is_string() && id->get_ref<const std::string&>() == user_id;
}

// ---- app_auth_status ------------------------------------------------------------------------

base::Result<json> status(Action& a) {
  if (!a.session) return disconnected();
  Session& s = *a.session;

  // The workspace follows the session's user; a difference left by an earlier failure is mended.
  std::optional<std::string> owner;
  {
    // The owner is read in its own scope so the database guard is released before the operation
    // lock is taken below.
    BASE_ASSIGN_OR_RETURN(auto guard, service::lock_database(a.state));
    BASE_ASSIGN_OR_RETURN(owner, workspace::load_owner(guard.conn()));
  }
  // A missing owner (nullopt) also differs from the user id and triggers the switch.
  if (owner != s.user_id) {
    base::AsyncMutex::Guard operation = a.state.operation_lock.lock();
    BASE_ASSIGN_OR_RETURN(auto guard, service::lock_database(a.state));
    BASE_TRY(workspace::switch_owner(guard.conn(), s.user_id, a.auth.seed()));
  }

  // Example: last check at 1,000,000, now 1,200,000; 200,000 < 300,000, so the stored status is
  // returned without a request.
  if (base::now_ms() - a.auth.last_check_at < kRecheckIntervalMs) return status_json(s);

  maker::Answer answer = a.backend().send({.method = "GET", .path = "/v1/me", .bearer = s.token});
  json offline = status_json(s);
  offline["offline"] = true;
  switch (answer.outcome) {
    case Outcome::no_answer:
    case Outcome::other_status:
    case Outcome::not_json:
      // Not confirmed just now; the next status asks again.
      return offline;
    case Outcome::unauthorized:
      BASE_TRY(sign_out(a));
      return disconnected_with("expired");
    case Outcome::success:
      break;
  }
  const json* user = user_of(answer.body);
  // A mismatch fails without saving or updating last_check_at.
  if (!user_id_is(user, s.user_id)) return base::fail("登录身份不一致");
  s.profile = *user;
  BASE_TRY(save_session(a.state, s));
  // Set only after the save succeeded; any earlier failure leaves the recheck due.
  a.auth.last_check_at = base::now_ms();
  return status_json(s);
}

// ---- app_auth_start -------------------------------------------------------------------------

base::Result<json> start(Action& a) {
  // Already signed in: no attempt is opened.
  if (a.session) return status_json(*a.session);

  maker::Answer answer = a.backend().send(
      {.method = "POST", .path = "/v1/auth/start", .body = json::object(), .unique_keys = true});
  if (answer.outcome == Outcome::no_answer) return base::fail("无法发起登录，请稍后重试");
  // not_json falls through to the check below, which fails because the outcome is not success.
  if (answer.outcome == Outcome::unauthorized || answer.outcome == Outcome::other_status) {
    return base::fail("登录请求过于频繁或服务暂不可用");
  }
  const json* id = base::member(answer.body, "id");
  const json* proof = base::member(answer.body, "proof");
  const json* page = base::member(answer.body, "authorizationUrl");
  const json* expires = base::member(answer.body, "expiresAt");
  if (answer.outcome != Outcome::success || !id || !id->is_string() || !proof ||
      !proof->is_string() || !page || !page->is_string() || !expires || !base::as_int64(*expires)) {
    return base::fail("登录响应无效");
  }

  const LoginHosts hosts = LoginHosts::of(a.backend());
  // The page must be on a host LoginHosts allows before any window opens on it.
  BASE_TRY(is_trusted_authorization_url(page->get_ref<const std::string&>(), hosts));

  LoginAttempt attempt{id->get<std::string>(), proof->get<std::string>(), page->get<std::string>(),
                       *base::as_int64(*expires)};
  // The expiry must lie in the future and at most kMaxAttemptMs ahead. Example: now 1,000,000 and
  // expiry 1,400,000 gives 1,040,000 > now, so it is refused; 1,300,000 passes.
  if (!is_valid_attempt_token(attempt.id) || !is_valid_attempt_token(attempt.proof) ||
      !(base::now_ms() < attempt.expires_at) || attempt.expires_at - kMaxAttemptMs > base::now_ms()) {
    return base::fail("登录请求无效");
  }

  // A fresh window, with a fresh data store, for every attempt.
  close_login_window(a.shell);
  // On failure nothing in Auth changes; an earlier attempt keeps its record, but its window is
  // gone, so the next poll reports it cancelled.
  if (!a.shell.build_window(login_window_spec(a.shell, hosts, attempt.authorization_url)).ok()) {
    return base::fail("无法打开应用内扫码窗口");
  }
  // Copied before the attempt is moved into Auth.
  const std::int64_t expires_at = attempt.expires_at;
  a.auth.attempt = std::move(attempt);
  // Zero makes the first poll go to the backend at once.
  a.auth.last_poll_at = 0;
  return json{{"connected", false}, {"pending", true}, {"expiresAt", expires_at}};
}

// ---- app_auth_poll --------------------------------------------------------------------------

// The checks of a sign-in answer, in order; the first failure is the error.
base::Result<Session> session_of_answer(const maker::Answer& answer, const std::string& marker) {
  // Checks run in order: outcome, token form, user id of 1 to 199 bytes, session expiry,
  // onboarding flag.
  if (answer.outcome != Outcome::success) return base::fail("登录结果无效");
  const json& body = answer.body;
  const json* token = base::member(body, "token");
  if (!token || !token->is_string() || !is_valid_token(token->get_ref<const std::string&>(), marker)) {
    return base::fail("登录凭据无效");
  }
  const json* user = user_of(body);
  const json* id = user ? base::member(*user, "id") : nullptr;
  if (!id || !id->is_string() || id->get_ref<const std::string&>().empty() ||
      id->get_ref<const std::string&>().size() > 199) {
    return base::fail("用户信息无效");
  }
  const json* session = base::member(body, "session");
  std::optional<std::int64_t> expires =
      session && session->is_object() ? base::int_member(*session, "expiresAt") : std::nullopt;
  if (!is_valid_expiry(expires)) return base::fail("登录有效期无效");
  if (!base::bool_member(*user, "onboardingCompleted")) return base::fail("登录资料无效，请更新登录服务");

  Session s;
  s.token = token->get<std::string>();
  s.user_id = id->get<std::string>();
  s.expires_at = *expires;
  // The stored profile is the whole user object, id included.
  s.profile = *user;
  return s;
}

// Stores a new session. The token goes to the keyring first, before any lock is taken; then,
// under the operation and database locks, the owner switch and the session rows are one
// savepoint. A failure undoes both and puts the keyring item back, so owner, session and attempt
// stay as they were. The new owner's demo workspace is seeded after that (it runs a transaction
// of its own); should seeding fail, the sign-in stands and start-up seeds it next time.
base::Status sign_in(const Action& a, const Session& s) {
  BASE_ASSIGN_OR_RETURN(SessionTokens * tokens, tokens_of(a.state));
  // Kept so a failed save can put the keyring back; nullopt means the copy was unknown.
  const std::optional<std::string> previous = tokens->cached();
  // The keyring write comes first and outside every lock; if it fails, nothing else is touched.
  if (!tokens->store(s.token).ok()) return base::fail(kSessionSaveFailed);

  base::Status stored = [&]() -> base::Status {
    base::AsyncMutex::Guard operation = a.state.operation_lock.lock();
    BASE_ASSIGN_OR_RETURN(auto guard, service::lock_database(a.state));
    bool switched = false;
    BASE_TRY(store::with_savepoint(guard.conn(), kSignInSavepoint, [&]() -> base::Status {
      // An empty seeder here keeps seeding out of the savepoint; the result says whether the owner
      // actually changed.
      BASE_ASSIGN_OR_RETURN(switched, workspace::switch_owner(guard.conn(), s.user_id, {}));
      // Succeeds only because the token was stored above.
      return save_session(guard.conn(), *tokens, s);
    }));
    // Seeding runs after the savepoint committed and its result is ignored, so the sign-in stands
    // either way.
    if (switched && a.auth.seed()) (void)a.auth.seed()(guard.conn());
    return base::ok();
  }();
  if (!stored.ok()) {
    // Only a known, non-empty earlier token is written back; an unknown or empty one leads to
    // erasing the item. Both results are ignored.
    if (previous && !previous->empty()) {
      (void)tokens->store(*previous);
    } else {
      (void)tokens->erase();
    }
  }
  return stored;
}

base::Result<json> poll(Action& a) {
  Auth& auth = a.auth;
  // Without an attempt, poll only reports the current state.
  if (!auth.attempt) return a.session ? status_json(*a.session) : disconnected();
  if (base::now_ms() >= auth.attempt->expires_at) {
    auth.attempt.reset();
    close_login_window(a.shell);
    return disconnected_with("expired");
  }
  // A missing window counts as a cancel; the attempt is dropped and nothing is sent.
  if (!a.shell.exists(std::string(kLoginWindowLabel))) {
    // The user closed the window.
    auth.attempt.reset();
    return disconnected_with("cancelled");
  }
  const json* callback = base::member(a.payload, "callback");
  // Only the JSON value true counts as a callback.
  const bool after_callback = callback != nullptr && *callback == json(true);
  // Example: last poll at 5,000, now 5,600; 600 < 1,000, so pending is returned without a request
  // unless the callback arrived.
  if (base::now_ms() - auth.last_poll_at < kPollIntervalMs && !after_callback) {
    return disconnected_with("pending");
  }

  // Stamped before sending, so a failed request also counts toward the interval.
  auth.last_poll_at = base::now_ms();
  maker::Answer answer = a.backend().send(
      {.method = "POST",
       .path = "/v1/auth/status",
       .body = json{{"id", auth.attempt->id}, {"proof", auth.attempt->proof}}});
  // The attempt is kept, so the next poll retries.
  if (answer.outcome == Outcome::no_answer) return base::fail("正在等待扫码确认");
  // Checked on the raw status before the outcome, so a 202 always means still waiting.
  if (answer.status == 202) return disconnected_with("pending");
  if (answer.outcome == Outcome::unauthorized) {
    auth.attempt.reset();
    close_login_window(a.shell);
    return disconnected_with("expired");
  }
  // The attempt is kept here too, and also when the checks or the save below fail.
  if (answer.outcome == Outcome::other_status) return base::fail("暂时无法确认登录，请重试");

  BASE_ASSIGN_OR_RETURN(Session s, session_of_answer(answer, a.marker()));
  BASE_TRY(sign_in(a, s));
  auth.attempt.reset();
  // Counts as a fresh check, so status skips the backend for the next 300,000 ms.
  auth.last_check_at = base::now_ms();
  close_login_window(a.shell);
  const std::string main(kMainWindowLabel);
  if (a.shell.exists(main)) (void)a.shell.focus(main);
  return status_json(s);
}

// ---- app_auth_profile and app_auth_survey ----------------------------------------------------

json member_or_null(const json& payload, std::string_view key) {
  // A missing key becomes JSON null, so the request body always carries the key.
  const json* value = base::member(payload, key);
  return value ? *value : json(nullptr);
}

base::Result<json> save_profile(Action& a, maker::Call call) {
  // Both callers have already refused a missing session.
  Session& s = *a.session;
  call.bearer = s.token;
  maker::Answer answer = a.backend().send(call);
  switch (answer.outcome) {
    case Outcome::no_answer:
      return base::fail("资料未保存，请联网重试");
    case Outcome::unauthorized:
      // The local session is cleared before the error is returned.
      BASE_TRY(sign_out(a));
      return base::fail("登录已过期，请重新扫码");
    case Outcome::other_status:
      return base::fail("资料未保存，请检查手机号及必填信息");
    case Outcome::not_json:
      return base::fail("资料响应无效");
    case Outcome::success:
      break;
  }
  const json* user = user_of(answer.body);
  if (!user_id_is(user, s.user_id)) return base::fail("账号资料身份不一致");
  s.profile = *user;
  BASE_TRY(save_session(a.state, s));
  return status_json(s);
}

base::Result<json> profile(Action& a) {
  if (!a.session) return base::fail("请先登录");
  const std::string name(base::trim(base::json_text(a.payload, "displayName")));
  // The name is trimmed first; length is as base::utf8_length counts it and must be 1 to 40.
  const std::size_t length = base::utf8_length(name);
  if (length < 1 || length > 40) return base::fail("昵称请填写 1–40 个字");
  return save_profile(a, {.method = "PUT",
                          .path = "/v1/me",
                          .body = json{{"completeOnboarding", true},
                                       {"displayName", name},
                                       {"phone", member_or_null(a.payload, "phone")}}});
}

base::Result<json> survey(Action& a) {
  if (!a.session) return base::fail("请先登录");
  return save_profile(a, {.method = "POST",
                          .path = "/v1/me/survey",
                          .body = json{{"discoverySource", member_or_null(a.payload, "discoverySource")},
                                       {"merchantType", member_or_null(a.payload, "merchantType")}}});
}

// ---- app_auth_logout ------------------------------------------------------------------------

base::Result<json> logout(Action& a) {
  if (a.session) {
    maker::Answer answer =
        a.backend().send({.method = "POST", .path = "/v1/auth/logout", .bearer = a.session->token});
    // These two outcomes fail before any local change, so the user stays signed in; unauthorized,
    // not_json and success all go on to sign out.
    if (answer.outcome == Outcome::no_answer) return base::fail("退出尚未完成，请联网重试");
    if (answer.outcome == Outcome::other_status) return base::fail("服务端尚未确认退出，请重试");
  }
  BASE_TRY(sign_out(a));
  a.auth.attempt.reset();
  // Zero forces a backend recheck on the next status after a later sign-in.
  a.auth.last_check_at = 0;
  close_login_window(a.shell);
  return disconnected();
}

}  // namespace

base::Result<json> run_action(Auth& auth, service::State& state, platform::Shell& shell,
                              std::string_view action, const json& payload) {
  // Held for the whole action, network included, so actions never interleave.
  base::AsyncMutex::Guard held = auth.lock.lock();
  // A read failure, such as an unknown keyring copy, fails the action without signing out.
  BASE_ASSIGN_OR_RETURN(std::optional<Session> session, read_stored(state));
  if (session_needs_renewal(session, auth.backend().config().token_marker)) {
    // An expired or malformed session ends here; the attempt and the times stay as they are.
    base::AsyncMutex::Guard operation = state.operation_lock.lock();
    BASE_TRY(sign_out_locally(state, auth.seed()));
    session.reset();
  }

  Action a{auth, state, shell, payload, std::move(session)};
  if (action == "app_auth_status") return status(a);
  if (action == "app_auth_start") return start(a);
  if (action == "app_auth_poll") return poll(a);
  if (action == "app_auth_profile") return profile(a);
  if (action == "app_auth_survey") return survey(a);
  if (action == "app_auth_logout") return logout(a);
  // By now an expired session has already been cleared, even for an unknown action.
  return base::fail(kUnknownAction);
}

bool status_is_disconnected(const json& result) {
  const json* connected = base::member(result, "connected");
  // A missing key or any value other than false gives false.
  return connected != nullptr && *connected == json(false);
}

}  // namespace product_auth
