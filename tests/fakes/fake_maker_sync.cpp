// The sync routes of the fake maker's backend.
#include "fakes/fake_maker.hpp"

#include <charconv>

#include "store/kinds.hpp"

namespace fakes {
namespace {

using json = nlohmann::json;

// Wraps a JSON value as a JSON reply; the status defaults to 200.
Reply json_reply(const json& body, int status = 200) { return Reply::json(body.dump(), status); }

Reply bad_request() { return json_reply(json{{"error", "bad request"}}, 400); }

// Parses the whole text as a signed decimal integer. Empty text, a leading '+' or space, or any
// trailing character gives nullopt, while "-5" parses.
std::optional<std::int64_t> number(const std::string& text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "/v1/accounts/{account}/{kind}/{id}" split into its three segments.
std::optional<FakeMaker::SyncKey> account_path(const std::string& path) {
  const std::string prefix = "/v1/accounts/";
  if (!path.starts_with(prefix)) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = prefix.size();
  for (;;) {
    std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Exactly three non-empty segments are needed: "/v1/accounts/a/b/c" yields a, b, c, while a
  // trailing slash adds an empty fourth segment and fails.
  if (parts.size() != 3) return std::nullopt;
  for (const auto& p : parts)
    if (p.empty()) return std::nullopt;
  // SyncKey is ordered kind, account, id, so the path's first segment (the account) goes second:
  // the example gives {b, a, c}.
  return FakeMaker::SyncKey{parts[1], parts[0], parts[2]};
}

}  // namespace

std::int64_t FakeMaker::put_sync_record(const std::string& user_id, const std::string& kind,
                                        const std::string& account, const std::string& id, const json& data) {
  std::lock_guard l(mutex_);
  // write_sync takes no lock itself; this wrapper and delete_sync_record hold mutex_ around it.
  return write_sync(user_id, {kind, account, id}, data);
}

std::int64_t FakeMaker::delete_sync_record(const std::string& user_id, const std::string& kind,
                                           const std::string& account, const std::string& id) {
  std::lock_guard l(mutex_);
  // A null payload marks the record deleted while still raising its version.
  return write_sync(user_id, {kind, account, id}, nullptr);
}

std::map<FakeMaker::SyncKey, FakeMaker::SyncRecord> FakeMaker::sync_records(const std::string& user_id) const {
  std::lock_guard l(mutex_);
  auto it = sync_.find(user_id);
  // Returns a copy that stays readable after the lock is released; an unknown user gets an empty
  // map.
  return it == sync_.end() ? std::map<SyncKey, SyncRecord>() : it->second.records;
}

std::int64_t FakeMaker::sync_cursor(const std::string& user_id) const {
  std::lock_guard l(mutex_);
  auto it = sync_.find(user_id);
  // The cursor is the position of the user's latest log entry, or 0 when there is none, so a page
  // requested after it starts past every change made so far.
  return it == sync_.end() || it->second.log.empty() ? 0 : it->second.log.back().first;
}

void FakeMaker::set_page_hook(std::function<void(json&)> hook) {
  std::lock_guard l(mutex_);
  page_hook_ = std::move(hook);
}

void FakeMaker::stick_cursor(bool stuck) {
  std::lock_guard l(mutex_);
  stuck_cursor_ = stuck;
}

void FakeMaker::set_request_hook(std::function<void(const RecordedRequest&)> hook) {
  std::lock_guard l(mutex_);
  request_hook_ = std::move(hook);
}

// Every write, deletion included, raises the record's version by one and appends a log entry at
// the user's next position. Positions therefore grow strictly, and a key can appear in the log
// many times.
std::int64_t FakeMaker::write_sync(const std::string& user_id, const SyncKey& key, const json& data) {
  SyncUser& user = sync_[user_id];
  SyncRecord& record = user.records[key];
  record.version += 1;
  record.deleted = data.is_null();
  record.data = data;
  user.log.emplace_back(user.next++, key);
  return record.version;
}

json FakeMaker::sync_record_json(const SyncKey& key, const SyncRecord& record) const {
  return json{{"kind", std::get<0>(key)},   {"accountId", std::get<1>(key)}, {"id", std::get<2>(key)},
              {"version", record.version}, {"deleted", record.deleted},     {"data", record.data}};
}

// Returns nullopt for anything but the sync page or a PUT or DELETE under /v1/accounts/, so the
// caller can try other routes. A matched request without a bearer user gets 401.
std::optional<Reply> FakeMaker::sync_route(const std::string& name, const RecordedRequest& request) {
  const bool page = name == "GET /v1/sync";
  const bool write = (request.method == "PUT" || request.method == "DELETE") &&
                     request.path.starts_with("/v1/accounts/");
  if (!page && !write) return std::nullopt;
  std::optional<std::string> user = bearer_user(request);
  if (!user) return json_reply(json{{"error", "unauthorized"}}, 401);
  // operator[] creates empty sync state for an authorized user seen for the first time, page
  // requests included.
  SyncUser& state = sync_[*user];

  if (page) {
    // Missing parameters default to after 0 and limit 200; a given but unparsable value empties
    // the optional and makes the request a 400.
    std::optional<std::int64_t> after = 0;
    std::optional<std::int64_t> limit = 200;
    for (const auto& [k, v] : RecordedRequest::parse_params(request.query)) {
      if (k == "after") after = number(v);
      if (k == "limit") limit = number(v);
    }
    if (!after || !limit || *limit < 1) return bad_request();
    // Each key once, at its latest change: an earlier entry of a key changed again is passed over.
    std::map<SyncKey, std::int64_t> latest;
    for (const auto& [position, key] : state.log)
      if (position > *after) latest[key] = position;
    json records = json::array();
    std::int64_t next = *after;
    bool more = false;
    // With log 1:A, 2:B, 3:A, after 0 and limit 1, entry 1 is skipped (A changed again), B is
    // emitted with next 2, and entry 3 sets hasMore. The page after 2 then emits A.
    for (const auto& [position, key] : state.log) {
      if (position <= *after) continue;
      if (static_cast<std::int64_t>(records.size()) == *limit) {
        more = true;
        break;
      }
      // next advances over skipped entries too, so the following page never revisits them; limit
      // counts emitted records only.
      next = position;
      if (latest[key] == position) records.push_back(sync_record_json(key, state.records[key]));
    }
    json body{{"records", records}, {"nextCursor", next}, {"hasMore", more}};
    // A stuck cursor echoes the requested cursor with hasMore set, so a client that follows it
    // asks for the same page again.
    if (stuck_cursor_) {
      body["nextCursor"] = *after;
      body["hasMore"] = true;
    }
    // The hook sees and may edit the final body, after the stuck-cursor override.
    if (page_hook_) page_hook_(body);
    return json_reply(body);
  }

  std::optional<SyncKey> key = account_path(request.path);
  if (!key || !store::is_synced_kind(std::get<0>(*key))) return bad_request();
  json body = json::parse(request.body);
  if (!body.is_object() || !body.contains("expectedVersion") || !body["expectedVersion"].is_number_integer() ||
      !body.contains("data")) {
    return bad_request();
  }
  const json& data = body["data"];
  if (request.method == "PUT") {
    // A PUT's data must be an object whose accountId and id equal the path's segments; a missing
    // member reads as null and fails.
    if (!data.is_object() || data.value("accountId", json()) != std::get<1>(*key) ||
        data.value("id", json()) != std::get<2>(*key)) {
      return bad_request();
    }
  } else if (!data.is_null()) {
    // A DELETE must send null data.
    return bad_request();
  }
  auto found = state.records.find(*key);
  // A key never written counts as version 0, so its first write must send expectedVersion 0. A
  // deleted record keeps its version, so writing it again needs that version.
  const std::int64_t current = found == state.records.end() ? 0 : found->second.version;
  if (body["expectedVersion"].get<std::int64_t>() != current) {
    // The 409 carries the current version, so the client can retry with it.
    return json_reply(json{{"error", "version mismatch"}, {"version", current}}, 409);
  }
  write_sync(*user, *key, request.method == "PUT" ? data : json(nullptr));
  // 201 only when the key had no record before; the reply shows the record after the write.
  return json_reply(json{{"record", sync_record_json(*key, state.records[*key])}}, current == 0 ? 201 : 200);
}

}  // namespace fakes
