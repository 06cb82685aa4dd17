#pragma once
// A fake maker's backend on loopback, one per test on 127.0.0.1 with an ephemeral port. It keeps
// sign-in attempts (approved for a user the test names, refused or let expire), issues
// session-form tokens and checks them on every call that needs one (401 for unknown or revoked
// ones), keeps one profile per user and the events it was sent. Every request is recorded, and
// any route can be scripted to answer a status or body, stall or drop instead.
//
// Routes: POST /v1/auth/start, POST /v1/auth/status, GET and PUT /v1/me, POST /v1/me/survey,
// POST /v1/auth/logout, POST /v1/events; the update manifest GET /downloads/latest.json; the
// banners GET /v1/home/banner and GET, PUT /v1/admin/home-banner; the forum under
// /v1/forum/posts; the sync GET /v1/sync, PUT and DELETE under /v1/accounts/.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"
#include "maker/client/backend.hpp"

namespace fakes {

class FakeMaker {
 public:
  using json = nlohmann::json;

  // The tenant host of the configuration the fake hands out (the sign-in window's first page),
  // unless another is given.
  static constexpr const char* kTenantHost = "login.maker.test";

  explicit FakeMaker(std::string tenant_host = kTenantHost);

  std::string base_url() const { return server_.base_url(); }
  // The built-in settings with this fake as the backend.
  maker::Config config() const;
  HttpServer& server() { return server_; }

  // ---- sign-in -----------------------------------------------------------------------------
  // How long an attempt opened by /v1/auth/start runs, and a session issued by a sign-in.
  void set_attempt_ms(std::int64_t ms);
  void set_session_ms(std::int64_t ms);
  // The answer to the latest attempt's next poll: a session for `user_id` whose profile is the
  // user's stored one with `profile` merged in; a refusal (401); or expiry (401 from then on).
  void approve(const std::string& user_id, const json& profile = json::object());
  void refuse();
  void expire();
  // How many attempts were opened.
  int attempts() const;

  // A valid session token for `user_id`, as a completed sign-in would have issued.
  std::string issue_token(const std::string& user_id);
  bool token_valid(const std::string& token) const;
  // The stored profile of a user (created with {"id", "onboardingCompleted": false}).
  json profile(const std::string& user_id) const;
  void set_profile(const std::string& user_id, const json& profile);

  // ---- events ------------------------------------------------------------------------------
  // Which sent events come back in `accepted`: all (the default) or those the predicate picks.
  void accept_events(std::function<bool(const json& event)> pick);
  // Every event sent, in order, and the size of each /v1/events batch.
  std::vector<json> events() const;
  std::vector<std::size_t> batches() const;

  // ---- update manifest, banners and forum (fake_maker_services.cpp) ----------------------------
  // The answer of GET /downloads/latest.json (no Authorization needed): a manifest, or any reply
  // (a status, a stall, a body of a given size). Until set: 404.
  void set_manifest(const json& manifest);
  void set_manifest_reply(Reply reply);
  // A 200 answer whose body has no Content-Length: it ends when the connection closes.
  static Reply unsized(std::string body);

  // The answer of GET /v1/home/banner for any signed-in user (until set: {"banners": []}).
  void set_banners(const json& answer);
  // The banner configuration of GET and PUT /v1/admin/home-banner. Only `admin` may read or save
  // it (403 for others); a PUT whose `version` differs from the stored one is refused with 409,
  // an accepted one stores the body with `version` + 1 and answers the stored configuration.
  void set_banner_admin(const std::string& user_id);
  void set_banner_config(const json& config);
  json banner_config() const;

  // The forum: posts and their comments in memory, created by the users whose tokens call. Each
  // post carries `version` (1 when created, +1 per update); `mine` is true for the caller's own.
  // Changing another author's post or comment answers 403, a stale `expectedVersion` 409, an
  // unknown post 404. Lists come newest first, 20 a page (`limit`), filtered by `category` and
  // `q` (in title or body), paged by `before`; comments oldest first after the cursor `after`.
  json forum_post(const std::string& id) const;  // null when missing
  std::size_t forum_post_count() const;

  // ---- sync --------------------------------------------------------------------------------
  // Per user: records under (kind, account, id), each with a version (1 for the first write, one
  // more per write) and a deleted flag, and a change log whose positions are the cursors.
  // GET /v1/sync?after=&limit= pages the log (each key once, at its latest change); PUT and
  // DELETE /v1/accounts/{account}/{kind}/{id} check the path against `data` and the kind, answer
  // 409 when `expectedVersion` is not the stored version (0: none), else store, bump and log.
  struct SyncRecord {
    json data;  // null when deleted
    std::int64_t version = 0;
    bool deleted = false;
  };
  using SyncKey = std::tuple<std::string, std::string, std::string>;  // kind, account, id
  // A write by another client of the user (no version check); returns the new version.
  std::int64_t put_sync_record(const std::string& user_id, const std::string& kind, const std::string& account,
                               const std::string& id, const json& data);
  std::int64_t delete_sync_record(const std::string& user_id, const std::string& kind, const std::string& account,
                                  const std::string& id);
  // Every record of the user, deleted ones included.
  std::map<SyncKey, SyncRecord> sync_records(const std::string& user_id) const;
  // The latest change's position in the user's log (0 for none).
  std::int64_t sync_cursor(const std::string& user_id) const;
  // Rewrites every sync page before it is sent (bad pages).
  void set_page_hook(std::function<void(json& page)> hook);
  // Pages then answer with `nextCursor` equal to `after` and `hasMore` true.
  void stick_cursor(bool stuck);
  // Runs for every request before it is answered, outside the fake's lock (a test may act on
  // its client between two requests, or while one is outstanding).
  void set_request_hook(std::function<void(const RecordedRequest&)> hook);

  // ---- scripting and records ---------------------------------------------------------------
  // An answer that never completes: a head promising a body, part of it, then the connection
  // closes. (A connection dropped before any byte would make the client retry on a new one.)
  static Reply cut_off();
  // Answers "METHOD /path" with `reply` from now on (until `clear`), or for its next call only.
  void script(const std::string& route, Reply reply);
  void script_once(const std::string& route, Reply reply);
  void clear(const std::string& route);
  // Every request received, or those of one route ("POST /v1/auth/status").
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::vector<RecordedRequest> requests(const std::string& route) const;

 private:
  struct Attempt {
    std::string id;
    std::string proof;
    std::int64_t expires_at = 0;
    enum class State { pending, approved, refused, expired, used } state = State::pending;
    std::string user_id;
    json profile;
  };

  Reply handle(const RecordedRequest& request);
  Reply route(const std::string& route, const RecordedRequest& request);  // under mutex_
  std::optional<std::string> bearer_user(const RecordedRequest& request) const;  // under mutex_
  json& stored_profile(const std::string& user_id);  // under mutex_
  // The sync routes; none for another route. Under mutex_.
  std::optional<Reply> sync_route(const std::string& route, const RecordedRequest& request);
  std::int64_t write_sync(const std::string& user_id, const SyncKey& key, const json& data);  // under mutex_
  json sync_record_json(const SyncKey& key, const SyncRecord& record) const;

  struct SyncUser {
    std::map<SyncKey, SyncRecord> records;
    std::vector<std::pair<std::int64_t, SyncKey>> log;  // position, key
    std::int64_t next = 1;
  };
  std::map<std::string, SyncUser> sync_;
  std::function<void(json&)> page_hook_;
  bool stuck_cursor_ = false;
  std::function<void(const RecordedRequest&)> request_hook_;

  // Update manifest, banners and forum (fake_maker_services.cpp); under mutex_.
  std::optional<Reply> serve_services(const std::string& route, const RecordedRequest& request);
  Reply serve_forum(const std::string& user, const RecordedRequest& request);
  json post_view(const json& post, const std::string& user) const;
  std::optional<Reply> manifest_;
  json banners_ = json{{"banners", json::array()}};
  std::string banner_admin_;
  json banner_config_ = json{{"banners", json::array()}, {"version", 1}};
  std::int64_t forum_seq_ = 0;
  std::int64_t base_time_ms_ = 1'700'000'000'000;
  std::map<std::string, json> posts_;                     // id -> post (with `author`, `seq`)
  std::map<std::string, std::vector<json>> comments_;     // post id -> comments in order

  mutable std::mutex mutex_;
  std::int64_t attempt_ms_ = 300'000;
  std::int64_t session_ms_ = 30LL * 86'400'000;
  std::vector<Attempt> attempts_;
  std::map<std::string, std::string> tokens_;  // token -> user
  std::set<std::string> revoked_;
  std::map<std::string, json> profiles_;
  std::function<bool(const json&)> accept_;
  std::vector<json> events_;
  std::vector<std::size_t> batches_;
  std::map<std::string, Reply> scripted_;
  std::map<std::string, std::deque<Reply>> scripted_once_;
  std::string tenant_host_;
  HttpServer server_;  // last: its threads stop before the state above goes
};

}  // namespace fakes
