#include "maker/community/community.hpp"

#include <cstdint>

#include "base/ascii.hpp"
#include "base/text.hpp"
#include "core/state.hpp"
#include "platform/secret_store.hpp"
#include "store/database.hpp"
#include "store/records.hpp"

namespace community {

using base::json;

namespace {

using Session = std::optional<product_auth::Session>;

constexpr std::string_view kOldTableExists =
    "SELECT 1 FROM sqlite_master WHERE type='table' AND name='community_session'";
constexpr std::string_view kOldRow = "SELECT token FROM community_session WHERE id=1";
constexpr std::string_view kDeleteOldRow = "DELETE FROM community_session WHERE id=1 AND token=?1";

// The credential of one action: the token to send, and the product user it must belong to when
// it is the product session's.
struct Credential {
  std::optional<std::string> token;
  std::optional<std::string> expected_user;
};

// The old row's token: none when the table or the row is missing.
base::Result<std::optional<std::string>> read_old_row(store::Connection& conn) {
  BASE_ASSIGN_OR_RETURN(auto exists, conn.query(kOldTableExists));
  BASE_ASSIGN_OR_RETURN(bool table, exists.step());
  if (!table) return std::optional<std::string>();
  BASE_ASSIGN_OR_RETURN(auto row, conn.query(kOldRow));
  BASE_ASSIGN_OR_RETURN(bool found, row.step());
  if (!found) return std::optional<std::string>();
  return std::optional<std::string>(std::string(row.column_text(0)));
}

// Deletes the old row so that its token survives neither in freed pages nor in the journal.
base::Status delete_old_row(store::Connection& conn, const std::string& token) {
  return store::with_secure_delete(conn, [&]() -> base::Status {
    BASE_ASSIGN_OR_RETURN(auto q, conn.query(kDeleteOldRow));
    q.bind(1, token);
    return q.run();
  });
}

// Moves a token that an earlier build kept in clear text into the keyring item: read under the
// store lock, written without it, then deleted. Any failure leaves the row for the next action.
base::Status move_old_row(const service::State& state, platform::SecretStore& keyring) {
  std::optional<std::string> token;
  {
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard guard, service::lock_database(state));
    BASE_ASSIGN_OR_RETURN(token, read_old_row(guard.conn()));
  }
  if (!token) return base::ok();
  BASE_TRY(keyring.write(kTokenItem, *token));
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard guard, service::lock_database(state));
  return delete_old_row(guard.conn(), *token);
}

// The user id a /v1/me answer names, when it names one.
const std::string* user_id_of(const json& me) {
  if (!me.is_object()) return nullptr;
  auto user = me.find("user");
  if (user == me.end() || !user->is_object()) return nullptr;
  auto id = user->find("id");
  if (id == user->end() || !id->is_string()) return nullptr;
  return &id->get_ref<const std::string&>();
}

// Marks that the single item of earlier builds was shown to the backend for a user and is not
// theirs (one marker per user, in the workspace's meta rows).
std::string old_item_checked_key(const std::string& user_id) { return "community_old_item_checked:" + user_id; }

// Whether the item was already looked up for `user_id`; a marker that cannot be read counts as
// looked up, so the token is not sent on a guess.
bool old_item_checked(const service::State& state, const std::string& user_id) {
  base::Result<store::DatabaseGuard> guard = service::lock_database(state);
  if (!guard.ok()) return true;
  base::Result<std::optional<std::string>> marker = store::read_meta(guard->conn(), old_item_checked_key(user_id));
  return !marker.ok() || marker->has_value();
}

// The single item of earlier builds, for `user_id` who has no item of their own: the empty text
// (disconnected) as it is; a token only when the backend says it belongs to `user_id`, and then
// moved into that user's item; otherwise nothing. The token goes to the backend once per user: an
// answer that names someone else (or refuses the token) is remembered, and only a lookup the
// backend did not answer is tried again by a later action. Never fails: what cannot be
// attributed is not used.
std::optional<std::string> attributed_old_item(const service::State& state, const maker::Backend& backend,
                                               const std::string& user_id) {
  base::Result<std::optional<std::string>> old = state.secrets->read(kTokenItem);
  if (!old.ok() || !*old) return std::nullopt;
  if ((*old)->empty()) return std::string();
  if (old_item_checked(state, user_id)) return std::nullopt;
  base::Result<json> me = request(backend, "GET", "/v1/me", **old);
  const std::string* owner = me.ok() ? user_id_of(*me) : nullptr;
  if (owner != nullptr && *owner == user_id) {
    if (state.secrets->write(token_item(user_id), **old).ok()) (void)state.secrets->remove(kTokenItem);
    return std::move(*old);
  }
  if (me.ok() || me.error() == kExpired) {
    if (base::Result<store::DatabaseGuard> guard = service::lock_database(state); guard.ok())
      (void)store::write_meta(guard->conn(), old_item_checked_key(user_id), "1");
  }
  return std::nullopt;
}

// The credential of the session's user. Without a product session there is none.
base::Result<Credential> credential_of(const service::State& state, const maker::Backend& backend,
                                       const Session& session) {
  if (!state.secrets || !state.db) return base::fail(kCannotReadState);
  if (!move_old_row(state, *state.secrets).ok()) return base::fail(kCannotReadState);
  Credential credential;
  if (!session) return credential;
  base::Result<std::optional<std::string>> item = state.secrets->read(token_item(session->user_id));
  if (!item.ok()) return base::fail(kCannotReadState);
  if (!*item) *item = attributed_old_item(state, backend, session->user_id);
  if (*item) {
    if (!(*item)->empty()) credential.token = std::move(**item);
  } else if (!session->token.empty()) {
    credential.token = session->token;
    credential.expected_user = session->user_id;
  }
  return credential;
}

// {connected: true, user, session} from a /v1/me answer.
json connected(const json& me) {
  json out{{"connected", true}, {"session", nullptr}, {"user", nullptr}};
  if (me.is_object()) {
    if (auto it = me.find("user"); it != me.end()) out["user"] = *it;
    if (auto it = me.find("session"); it != me.end()) out["session"] = *it;
  }
  return out;
}

// GET /v1/me, and the identity test when the credential is the product user's.
base::Result<json> check_identity(const maker::Backend& backend, const Credential& credential) {
  BASE_ASSIGN_OR_RETURN(json me, request(backend, "GET", "/v1/me", *credential.token));
  if (credential.expected_user) {
    const std::string* id = user_id_of(me);
    if (id == nullptr || *id != *credential.expected_user) return base::fail(kIdentityMismatch);
  }
  return me;
}

bool record_id_char(char c) {
  return base::is_alnum(c) || c == '_' || c == '.' || c == ':' || c == '@' || c == '-';
}

// The application/x-www-form-urlencoded serializer's byte encoding.
void append_form(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (base::is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    }
  }
}

// A body member: the payload's text, or the empty text.
json text_member(const json& payload, std::string_view key) { return std::string(base::json_text(payload, key)); }

// A body member copied as any JSON value (null when missing).
json any_member(const json& payload, std::string_view key) {
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  return it == payload.end() ? json() : *it;
}

// `after`: a JSON integer from 0 to 2^64-1, else 0.
std::uint64_t cursor_of(const json& payload) {
  json after = any_member(payload, "after");
  if (after.is_number_unsigned()) return after.get<std::uint64_t>();
  if (after.is_number_integer() && after.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(after.get<std::int64_t>());
  }
  return 0;
}

std::string post_path(const std::string& id) { return "/v1/forum/posts/" + id; }

base::Result<json> forum_action(const maker::Backend& backend, const std::string& token,
                                std::string_view action, const json& payload) {
  if (action == "community_list") return request(backend, "GET", list_path(payload), token);
  if (action == "community_post") {
    BASE_ASSIGN_OR_RETURN(std::string id, validate_record_id(payload, "id"));
    return request(backend, "GET", post_path(id), token);
  }
  if (action == "community_comments") {
    BASE_ASSIGN_OR_RETURN(std::string post, validate_record_id(payload, "postId"));
    return request(backend, "GET",
                   post_path(post) + "/comments?after=" + std::to_string(cursor_of(payload)), token);
  }
  if (action == "community_create") {
    BASE_ASSIGN_OR_RETURN(std::string id, validate_record_id(payload, "id"));
    json body{{"authorName", text_member(payload, "authorName")},
              {"body", text_member(payload, "body")},
              {"category", text_member(payload, "category")},
              {"id", id},
              {"title", text_member(payload, "title")}};
    return request(backend, "POST", "/v1/forum/posts", token, std::move(body));
  }
  if (action == "community_update") {
    BASE_ASSIGN_OR_RETURN(std::string id, validate_record_id(payload, "id"));
    json body{{"body", text_member(payload, "body")},
              {"category", text_member(payload, "category")},
              {"expectedVersion", any_member(payload, "expectedVersion")},
              {"title", text_member(payload, "title")}};
    return request(backend, "PUT", post_path(id), token, std::move(body));
  }
  if (action == "community_remove") {
    BASE_ASSIGN_OR_RETURN(std::string id, validate_record_id(payload, "id"));
    json body{{"expectedVersion", any_member(payload, "expectedVersion")}};
    return request(backend, "DELETE", post_path(id), token, std::move(body));
  }
  if (action == "community_comment") {
    BASE_ASSIGN_OR_RETURN(std::string post, validate_record_id(payload, "postId"));
    BASE_ASSIGN_OR_RETURN(std::string id, validate_record_id(payload, "id"));
    json body{{"authorName", text_member(payload, "authorName")},
              {"body", text_member(payload, "body")},
              {"id", id}};
    return request(backend, "POST", post_path(post) + "/comments", token, std::move(body));
  }
  if (action == "community_comment_remove") {
    BASE_ASSIGN_OR_RETURN(std::string post, validate_record_id(payload, "postId"));
    BASE_ASSIGN_OR_RETURN(std::string id, validate_record_id(payload, "id"));
    return request(backend, "DELETE", post_path(post) + "/comments/" + id, token);
  }
  return base::fail(kUnknownAction);
}

}  // namespace

bool is_valid_token(std::string_view token, std::string_view marker) {
  return product_auth::is_valid_token(token, marker);
}

base::Result<std::string> validate_record_id(const json& payload, std::string_view key) {
  BASE_ASSIGN_OR_RETURN(std::string id, base::required_text(payload, key, kMaxRecordIdBytes));
  for (char c : id) {
    if (!record_id_char(c)) return base::fail(kBadRecordId);
  }
  if (id == "." || id == "..") return base::fail(kBadRecordId);
  return id;
}

std::string list_path(const json& payload) {
  std::string path = "/v1/forum/posts?limit=" + std::to_string(kPageSize);
  for (std::string_view key : {"category", "q", "before"}) {
    if (!payload.is_object()) break;
    auto it = payload.find(key);
    if (it == payload.end()) continue;
    std::string value = it->is_string() ? it->get<std::string>() : it->dump();
    path += '&';
    append_form(path, key);
    path += '=';
    append_form(path, value);
  }
  return path;
}

std::string token_item(std::string_view user_id) { return std::string(kTokenItem) + ":" + std::string(user_id); }

base::Result<json> request(const maker::Backend& backend, std::string method, std::string path,
                           const std::string& credential, std::optional<json> body) {
  maker::Call call;
  call.method = std::move(method);
  call.path = std::move(path);
  call.bearer = credential;
  call.body = std::move(body);
  maker::Answer answer = backend.send(call);
  switch (answer.outcome) {
    case maker::Outcome::success:
      return std::move(answer.body);
    case maker::Outcome::no_answer:
      return base::fail(kNoAnswer);
    case maker::Outcome::not_json:
      return base::fail(kNotJson);
    case maker::Outcome::unauthorized:
      return base::fail(kExpired);
    case maker::Outcome::other_status:
      break;
  }
  switch (answer.status) {
    case 403:
      return base::fail(kNotAuthor);
    case 404:
      return base::fail(kNotFound);
    case 409:
      return base::fail(kChanged);
    default:
      return base::fail("社区请求未完成（" + std::to_string(answer.status) + "），请检查输入后重试");
  }
}

base::Result<json> run_action(const Community& community, const Session& session, std::string_view action,
                              const json& payload) {
  if (community.state == nullptr || community.backend == nullptr) return base::fail(kCannotReadState);
  const service::State& state = *community.state;
  const maker::Backend& backend = *community.backend;
  BASE_ASSIGN_OR_RETURN(Credential credential, credential_of(state, backend, session));

  if (action == "community_disconnect") {
    if (!session || !state.secrets->write(token_item(session->user_id), "").ok()) return base::fail(kCannotClear);
    return json{{"connected", false}};
  }
  if (action == "community_connect") {
    BASE_ASSIGN_OR_RETURN(std::string token, base::required_text(payload, "token", kMaxTokenBytes));
    if (!is_valid_token(token, backend.config().token_marker)) return base::fail(kBadToken);
    // The forum account may differ from the product account: no identity test here.
    if (!session) return base::fail(kCannotSave);
    BASE_ASSIGN_OR_RETURN(json me, request(backend, "GET", "/v1/me", token));
    if (!state.secrets->write(token_item(session->user_id), token).ok()) return base::fail(kCannotSave);
    return connected(me);
  }
  if (!credential.token) {
    if (action == "community_status") return json{{"connected", false}};
    return base::fail(kConnectFirst);
  }
  if (action == "community_status") {
    BASE_ASSIGN_OR_RETURN(json me, check_identity(backend, credential));
    return connected(me);
  }
  if (credential.expected_user) BASE_TRY(check_identity(backend, credential));
  return forum_action(backend, *credential.token, action, payload);
}

}  // namespace community
