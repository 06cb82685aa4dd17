/*
 * Answers the fake maker backend's routes from in-memory state guarded by one mutex: sign-in
 * attempts, issued and revoked tokens, per-user profiles and received events. Each request from
 * the server thread enters `handle`, which runs the test's request hook, then prefers one-shot
 * scripted replies, then standing ones, and only then falls to `route`. `route` serves sign-in and
 * events itself and hands other paths to the services and sync handlers before the user routes. A
 * sign-in attempt moves from pending to approved, refused or expired by test calls, and a
 * successful poll turns it into used.
 */
#include "fakes/fake_maker.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "base/codec.hpp"

namespace fakes {
namespace {

using json = nlohmann::json;

// 32 random bytes in unpadded URL-safe Base64: 43 characters of the attempt-token form.
std::string random_token_tail() {
  // 32 bytes encode to 44 Base64 characters with one '=' of padding, so stripping it leaves 43;
  // the two replacements then map the standard alphabet onto the URL-safe one.
  std::string text = base::base64_encode(base::random_bytes(32));
  while (!text.empty() && text.back() == '=') text.pop_back();
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  return text;
}

Reply json_reply(const json& body, int status = 200) { return Reply::json(body.dump(), status); }

Reply unauthorized() { return json_reply(json{{"error", "unauthorized"}}, 401); }

// Only syntax errors become nullopt; a body that parses but has the wrong shape is left to the
// caller, and its type errors reach the catch in `handle`.
std::optional<json> body_of(const RecordedRequest& request) {
  try {
    return json::parse(request.body);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

FakeMaker::FakeMaker(std::string tenant_host)
    : tenant_host_(std::move(tenant_host)), server_([this](const RecordedRequest& r) { return handle(r); }) {}

// Starts from the default configuration and points only the backend URL and tenant host at this
// fake.
maker::Config FakeMaker::config() const {
  maker::Config c;
  c.base_url = base_url();
  c.tenant_host = tenant_host_;
  return c;
}

// Read when /v1/auth/start opens an attempt, so only attempts opened afterwards take the new
// length.
void FakeMaker::set_attempt_ms(std::int64_t ms) {
  std::lock_guard l(mutex_);
  attempt_ms_ = ms;
}

void FakeMaker::set_session_ms(std::int64_t ms) {
  std::lock_guard l(mutex_);
  session_ms_ = ms;
}

// Acts only on the latest attempt and does nothing before any was opened. The stored profile,
// created if missing, is copied and `profile` overwrites its keys; the result is written back to
// the user's stored profile only when the attempt is polled.
void FakeMaker::approve(const std::string& user_id, const json& profile) {
  std::lock_guard l(mutex_);
  if (attempts_.empty()) return;
  Attempt& a = attempts_.back();
  a.state = Attempt::State::approved;
  a.user_id = user_id;
  json merged = stored_profile(user_id);
  merged.update(profile);
  a.profile = merged;
}

void FakeMaker::refuse() {
  std::lock_guard l(mutex_);
  if (!attempts_.empty()) attempts_.back().state = Attempt::State::refused;
}

void FakeMaker::expire() {
  std::lock_guard l(mutex_);
  if (!attempts_.empty()) attempts_.back().state = Attempt::State::expired;
}

int FakeMaker::attempts() const {
  std::lock_guard l(mutex_);
  return static_cast<int>(attempts_.size());
}

// Registering the profile here means `profile(user_id)` returns the default object right after,
// even with no sign-in.
std::string FakeMaker::issue_token(const std::string& user_id) {
  std::lock_guard l(mutex_);
  std::string token = std::string(maker::kTokenMarker) + "_" + random_token_tail();
  tokens_[token] = user_id;
  stored_profile(user_id);
  return token;
}

// The same test `bearer_user` applies, so a token that is valid here is accepted by the routes.
bool FakeMaker::token_valid(const std::string& token) const {
  std::lock_guard l(mutex_);
  return tokens_.count(token) > 0 && revoked_.count(token) == 0;
}

json FakeMaker::profile(const std::string& user_id) const {
  std::lock_guard l(mutex_);
  auto it = profiles_.find(user_id);
  return it == profiles_.end() ? json() : it->second;
}

void FakeMaker::set_profile(const std::string& user_id, const json& profile) {
  std::lock_guard l(mutex_);
  profiles_[user_id] = profile;
}

void FakeMaker::accept_events(std::function<bool(const json&)> pick) {
  std::lock_guard l(mutex_);
  accept_ = std::move(pick);
}

std::vector<json> FakeMaker::events() const {
  std::lock_guard l(mutex_);
  return events_;
}

std::vector<std::size_t> FakeMaker::batches() const {
  std::lock_guard l(mutex_);
  return batches_;
}

Reply FakeMaker::cut_off() {
  Reply r;
  // The head promises 64 bytes of body but fewer follow, and `drop` closes the connection, so the
  // client sees a head and a truncated body.
  r.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n{\"user\":";
  r.drop = true;
  return r;
}

void FakeMaker::script(const std::string& route, Reply reply) {
  std::lock_guard l(mutex_);
  scripted_[route] = std::move(reply);
}

void FakeMaker::script_once(const std::string& route, Reply reply) {
  std::lock_guard l(mutex_);
  scripted_once_[route].push_back(std::move(reply));
}

void FakeMaker::clear(const std::string& route) {
  std::lock_guard l(mutex_);
  scripted_.erase(route);
  scripted_once_.erase(route);
}

// Matches on the same "METHOD /path" key that `handle` and `script` use, so the query string does
// not take part.
std::vector<RecordedRequest> FakeMaker::requests(const std::string& route) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_.requests()) {
    if (r.method + " " + r.path == route) out.push_back(std::move(r));
  }
  return out;
}

json& FakeMaker::stored_profile(const std::string& user_id) {
  auto it = profiles_.find(user_id);
  if (it == profiles_.end()) {
    it = profiles_.emplace(user_id, json{{"id", user_id}, {"onboardingCompleted", false}}).first;
  }
  return it->second;
}

// The header must begin with exactly "Bearer ", whose 7 characters are cut off; the remainder must
// be an issued token not in `revoked_`.
std::optional<std::string> FakeMaker::bearer_user(const RecordedRequest& request) const {
  std::optional<std::string> header = request.header("Authorization");
  if (!header || !header->starts_with("Bearer ")) return std::nullopt;
  const std::string token = header->substr(7);
  auto it = tokens_.find(token);
  if (it == tokens_.end() || revoked_.count(token)) return std::nullopt;
  return it->second;
}

Reply FakeMaker::handle(const RecordedRequest& request) {
  const std::string name = request.method + " " + request.path;
  // The hook is copied under the lock and called after releasing it, so a hook that calls back
  // into the fake, which locks `mutex_` again, does not deadlock.
  std::function<void(const RecordedRequest&)> hook;
  {
    std::lock_guard l(mutex_);
    hook = request_hook_;
  }
  if (hook) hook(request);
  std::lock_guard l(mutex_);
  // One-shot replies are used in the order queued and win over a standing script for the same
  // route; once the queue is empty, the standing script or the real route answers again.
  if (auto once = scripted_once_.find(name); once != scripted_once_.end() && !once->second.empty()) {
    Reply reply = std::move(once->second.front());
    once->second.pop_front();
    return reply;
  }
  if (auto it = scripted_.find(name); it != scripted_.end()) return it->second;
  try {
    return route(name, request);
  } catch (const json::exception&) {
    // A body of the right syntax but the wrong shape, as a real server would refuse it.
    return json_reply(json{{"error", "bad request"}}, 400);
  }
}

Reply FakeMaker::route(const std::string& name, const RecordedRequest& request) {
  const std::int64_t now = base::now_ms();

  // The attempt's id doubles as the `state` in the authorization URL, and the id and proof
  // returned here are the pair a poll must send back.
  if (name == "POST /v1/auth/start") {
    Attempt a;
    a.id = random_token_tail();
    a.proof = random_token_tail();
    a.expires_at = now + attempt_ms_;
    attempts_.push_back(a);
    return json_reply(json{{"authorizationUrl", "https://" + tenant_host_ +
                                                    "/oidc/auth?client_id=maker&state=" + a.id},
                           {"expiresAt", a.expires_at},
                           {"id", a.id},
                           {"proof", a.proof}});
  }

  if (name == "POST /v1/auth/status") {
    std::optional<json> body = body_of(request);
    if (!body || !body->is_object()) return json_reply(json{{"error", "bad request"}}, 400);
    // A poll must present both the id and the proof of one attempt; a right id with a wrong proof
    // answers 401 as an unknown attempt would.
    auto it = std::find_if(attempts_.begin(), attempts_.end(), [&](const Attempt& a) {
      return body->value("id", "") == a.id && body->value("proof", "") == a.proof;
    });
    if (it == attempts_.end()) return unauthorized();
    // Expiry is only checked when polled, and only a pending attempt expires; an approved attempt
    // past its time still yields a session.
    if (it->state == Attempt::State::pending && now >= it->expires_at) it->state = Attempt::State::expired;
    switch (it->state) {
      case Attempt::State::pending:
        return json_reply(json{{"status", "pending"}}, 202);
      case Attempt::State::refused:
      case Attempt::State::expired:
      case Attempt::State::used:
        return unauthorized();
      case Attempt::State::approved:
        break;
    }
    // Marking the attempt used makes a second poll of the same approval answer 401 instead of a
    // second token.
    it->state = Attempt::State::used;
    std::string token = std::string(maker::kTokenMarker) + "_" + random_token_tail();
    tokens_[token] = it->user_id;
    // The approved profile replaces the stored one wholesale.
    stored_profile(it->user_id) = it->profile;
    return json_reply(json{{"session", {{"expiresAt", now + session_ms_}}},
                           {"token", token},
                           {"user", it->profile}});
  }

  if (name == "POST /v1/events") {
    std::optional<std::string> user = bearer_user(request);
    if (!user) return unauthorized();
    std::optional<json> body = body_of(request);
    if (!body || !body->contains("events") || !(*body)["events"].is_array()) {
      return json_reply(json{{"error", "bad request"}}, 400);
    }
    json accepted = json::array();
    // The batch size counts every event sent, and every event is kept in `events_`, even those the
    // predicate leaves out of `accepted`.
    batches_.push_back((*body)["events"].size());
    for (const json& event : (*body)["events"]) {
      events_.push_back(event);
      // An event without an `id` puts null into `accepted`.
      if (!accept_ || accept_(event)) accepted.push_back(event.value("id", json()));
    }
    return json_reply(json{{"accepted", accepted}});
  }

  // Service and sync paths are tried before the user routes, and any path none of them claims
  // answers 404 before the token is checked.
  if (std::optional<Reply> served = serve_services(name, request)) return *served;
  if (std::optional<Reply> synced = sync_route(name, request)) return *synced;

  const bool user_route = name == "GET /v1/me" || name == "PUT /v1/me" ||
                          name == "POST /v1/me/survey" || name == "POST /v1/auth/logout";
  if (!user_route) return json_reply(json{{"error", "not found"}}, 404);
  std::optional<std::string> user = bearer_user(request);
  if (!user) return unauthorized();
  // Looking up the profile creates it on first use, so a logout also leaves a default profile
  // behind.
  json& profile = stored_profile(*user);

  if (name == "POST /v1/auth/logout") {
    // The header is known to hold a "Bearer " token because `bearer_user` just accepted it; once
    // revoked, every later call with that token gets 401.
    revoked_.insert(request.header("Authorization")->substr(7));
    return json_reply(json{{"ok", true}});
  }
  if (name == "PUT /v1/me" || name == "POST /v1/me/survey") {
    std::optional<json> body = body_of(request);
    if (!body || !body->is_object()) return json_reply(json{{"error", "bad request"}}, 400);
    if (name == "PUT /v1/me") {
      // A field absent from the body is stored as null instead of keeping its old value, and
      // `completeOnboarding` can only set the flag to true, never clear it.
      profile["displayName"] = body->value("displayName", json());
      profile["phone"] = body->value("phone", json());
      if (body->value("completeOnboarding", false)) profile["onboardingCompleted"] = true;
    } else {
      profile["discoverySource"] = body->value("discoverySource", json());
      profile["merchantType"] = body->value("merchantType", json());
      profile["surveyCompleted"] = true;
    }
  }
  return json_reply(json{{"user", profile}});
}

}  // namespace fakes
