#include "maker/cloud/pass.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "core/state.hpp"
#include "maker/cloud/gather.hpp"
#include "maker/cloud/tables.hpp"
#include "maker/product_auth/session.hpp"
#include "net/http.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"
#include "store/workspace.hpp"

namespace cloud {
namespace {

using base::json;

std::string with_status(std::string_view text, long status) {
  return std::string(text) + "（" + std::to_string(status) + "）";
}

// Puts the pulled copy's cloud fields over the stored record; local-only fields stay.
base::Status write_remote_side(store::Connection& conn, const RecordKey& key, const json& copy) {
  BASE_ASSIGN_OR_RETURN(std::optional<json> stored, store::find_record(conn, key.kind, key.account, key.id));
  json record = stored && stored->is_object() ? std::move(*stored) : json::object();
  for (std::string_view field : cloud_fields(key.kind)) {
    auto it = copy.find(field);
    if (it != copy.end()) {
      record[std::string(field)] = *it;
    } else {
      record.erase(std::string(field));
    }
  }
  if (key.kind == store::kind::kAccounts) {
    // Only whether a row is there: nothing is unsealed under the store lock.
    BASE_ASSIGN_OR_RETURN(std::optional<std::string> credentials, store::read_credentials(conn, key.account));
    if (!credentials) record["status"] = "unverified";
  }
  return store::put_record(conn, key.kind, key.account, key.id, record);
}

base::Status delete_local_side(store::Connection& conn, const RecordKey& key) {
  BASE_TRY(store::delete_record(conn, key.kind, key.account, key.id));
  // The jar's row only; the credentials key is shared by every shop and stays.
  if (key.kind == store::kind::kAccounts) BASE_TRY(store::delete_credentials(conn, key.account));
  return base::ok();
}

// Whether an entry is what both sides last agreed on: nothing stored and nothing here, or the
// stored payload equal to the entry. Both texts are compact with keys in byte order, so equal
// texts settle it without parsing; otherwise the values are compared.
base::Result<bool> is_agreed(const std::optional<StoredState>& stored, const json& entry,
                             std::string_view entry_text) {
  if (!stored) return entry.is_null();
  if (stored->payload == entry_text) return true;
  BASE_ASSIGN_OR_RETURN(SyncState state, parse_stored_state(*stored));
  return base::json_equal(state.payload, entry);
}

class Pass {
 public:
  Pass(const std::string& base_url, const service::State& state, const product_auth::Session& session)
      : base_(base_url), state_(state), session_(session), user_(session.user_id) {}

  // Pulled records that changed local ones so far.
  std::int64_t downloaded() const { return result_.downloaded; }

  base::Result<PassResult> run() {
    BASE_TRY(check_identity());
    {
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      BASE_TRY(ensure_sync_tables(*db));
      BASE_TRY(ensure_same_user(*db, user_));
    }
    {
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      BASE_ASSIGN_OR_RETURN(std::optional<std::int64_t> cursor, read_cursor(*db, user_));
      cursor_ = cursor.value_or(0);
    }
    for (bool more = true; more;) {
      BASE_ASSIGN_OR_RETURN(more, pull_page());
    }
    base::Result<PassResult> uploaded = upload();
    // The seller is told of a refused cloud record, even though the rest went through.
    if (uploaded.ok() && refused_) return base::fail(*refused_);
    return uploaded;
  }

 private:
  base::Result<Answer> send(std::string_view method, const std::string& path,
                            std::optional<std::string> body = std::nullopt) {
    return send_request(*state_.client, method, base_ + path, session_.token, std::move(body));
  }

  base::Status check_identity() {
    BASE_ASSIGN_OR_RETURN(Answer me, send("GET", "/v1/me"));
    const json* user = base::member(me.body, "user");
    const json* id = user ? base::member(*user, "id") : nullptr;
    if (me.status != 200 || !id || !id->is_string() || *id != user_) return base::fail(kIdentityFailed);
    return base::ok();
  }

  // One page; true when another follows.
  base::Result<bool> pull_page() {
    BASE_ASSIGN_OR_RETURN(Answer page, send("GET", "/v1/sync?after=" + std::to_string(cursor_) +
                                                       "&limit=" + std::to_string(kPageSize)));
    if (page.status != 200) return base::fail(with_status("读取云端失败", page.status));
    const json* records = base::member(page.body, "records");
    if (!records || !records->is_array()) return base::fail("云端同步响应无效");
    std::optional<std::int64_t> next = base::int_member(page.body, "nextCursor");
    if (!next || *next < cursor_) return base::fail("云端游标无效");
    std::optional<bool> more = base::bool_member(page.body, "hasMore");
    if (!more) return base::fail("云端分页无效");
    if (*more && *next <= cursor_) return base::fail("云端分页未前进");

    {
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      BASE_TRY(ensure_same_user(*db, user_));
      std::int64_t changed = 0;
      std::optional<std::string> refused;
      BASE_TRY(store::with_savepoint(*db, "cloud_page", [&]() -> base::Status {
        // Earlier refusals are cleared once their key arrives in a form this client takes.
        BASE_ASSIGN_OR_RETURN(bool any_refused, has_set_aside(*db, user_, kSideCloud));
        for (const json& remote : *records) {
          const json* kind = base::member(remote, "kind");
          if (!kind || !kind->is_string() || !store::is_synced_kind(kind->get_ref<const std::string&>())) continue;
          // A record this client refuses is set aside with its reason, so that one bad record
          // does not hold back every later change; store failures still stop the page.
          base::Result<PulledRecord> pulled = check_remote_record(remote);
          if (!pulled.ok()) {
            const RecordKey as_sent{kind->get<std::string>(), std::string(base::json_text(remote, "accountId")),
                                    std::string(base::json_text(remote, "id"))};
            BASE_TRY(set_aside(*db, user_, kSideCloud, as_sent, pulled.error()));
            any_refused = true;
            if (!refused) refused = pulled.error();
            continue;
          }
          bool held = false;
          BASE_ASSIGN_OR_RETURN(bool applied, apply_pulled_record(*db, user_, remote, *pulled, &held));
          if (applied) ++changed;
          // Its agreement may have moved without the record: the upload looks at it again. The
          // pass's own uploads come back this way, and those moved nothing.
          if (!held) BASE_TRY(add_pending(*db, user_, pulled->key));
          if (any_refused) BASE_TRY(clear_set_aside(*db, user_, kSideCloud, pulled->key));
        }
        return write_cursor(*db, user_, *next);
      }));
      result_.downloaded += changed;
      if (refused && !refused_) refused_ = std::move(refused);
    }
    cursor_ = *next;
    return *more;
  }

  // Records whose ids the cloud's rule refuses stay on this machine: they are never sent, no
  // longer fail the pass, and are listed once as kept here. The list is rewritten from a plan of
  // every key, and brought up to date key by key from a plan of the changes.
  base::Status set_aside_local_only(const UploadPlan& plan) {
    const auto refused = [](const RecordKey& key) {
      return !is_valid_record_id(key.account) || !is_valid_record_id(key.id);
    };
    if (plan.every_key) {
      std::vector<RecordKey> local_only;
      for (const auto& [key, entry] : plan.entries)
        if (refused(key)) local_only.push_back(key);
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      BASE_TRY(ensure_same_user(*db, user_));
      return store::with_savepoint(*db, "cloud_local_only", [&] {
        return replace_set_aside(*db, user_, kSideLocal, local_only, kInvalidLocalId);
      });
    }
    bool listed = false;
    {
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      BASE_ASSIGN_OR_RETURN(listed, has_set_aside(*db, user_, kSideLocal));
    }
    // The keys looked at: those with an entry, then those that have none (no longer listed).
    const std::size_t count = plan.entries.size() + plan.settled.size();
    for (std::size_t from = 0; from < count; from += kGatherBatch) {
      const std::size_t to = std::min(count, from + kGatherBatch);
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      BASE_TRY(ensure_same_user(*db, user_));
      BASE_TRY(store::with_savepoint(*db, "cloud_local_only", [&]() -> base::Status {
        for (std::size_t i = from; i < to; ++i) {
          const bool entry = i < plan.entries.size();
          const RecordKey& key = entry ? plan.entries[i].first : plan.settled[i - plan.entries.size()];
          if (entry && refused(key)) {
            BASE_TRY(set_aside(*db, user_, kSideLocal, key, kInvalidLocalId));
          } else if (listed) {
            BASE_TRY(clear_set_aside(*db, user_, kSideLocal, key));
          }
        }
        return base::ok();
      }));
    }
    return base::ok();
  }

  base::Result<PassResult> upload() {
    BASE_ASSIGN_OR_RETURN(const UploadPlan plan, gather_upload_plan(state_, user_));
    BASE_TRY(set_aside_local_only(plan));
    std::vector<RecordKey> refused_in_cloud;
    {
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      BASE_TRY(ensure_same_user(*db, user_));
      BASE_ASSIGN_OR_RETURN(refused_in_cloud, set_aside_keys(*db, user_, kSideCloud));
    }

    // A record this pass cannot send (over the size cap) stays here; the others still go, and
    // the pass then ends with the first such record's text rather than reporting success. It is
    // looked at again by every pass, as long as it stays too large.
    std::optional<base::Error> held_back;
    std::vector<RecordKey> held_back_keys;
    for (const auto& [key, entry] : plan.entries) {
      bool conflicted = false;
      std::optional<StoredState> stored;
      {
        BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
        // The entry's reads share one read transaction instead of starting one each.
        // `key` is passed by name: clang 14 does not let a lambda capture a structured binding.
        BASE_TRY(store::with_read_savepoint(*db, "cloud_entry", [&, &key = key]() -> base::Status {
          BASE_TRY(ensure_same_user(*db, user_));
          BASE_ASSIGN_OR_RETURN(conflicted, has_conflict(*db, user_, key));
          if (conflicted) return base::ok();
          BASE_ASSIGN_OR_RETURN(stored, read_stored_state(*db, user_, key));
          return base::ok();
        }));
      }
      if (conflicted) continue;
      BASE_ASSIGN_OR_RETURN(std::string payload_text, base::dump(entry));
      BASE_ASSIGN_OR_RETURN(bool agreed, is_agreed(stored, entry, payload_text));
      if (agreed) continue;
      // The cloud holds a version of this record that this client refused and the cursor has
      // moved past: a write based on the older agreement could only be refused (409) on every
      // pass. The change stays here, listed with the cloud side's reason, until the cloud sends
      // a version this client takes, which the pull then judges like any other.
      if (std::binary_search(refused_in_cloud.begin(), refused_in_cloud.end(), key)) continue;

      if (!is_valid_record_id(key.account) || !is_valid_record_id(key.id)) continue;
      const std::int64_t expected = stored ? stored->version : 0;
      std::string body = upload_body_from_text(payload_text, expected);
      if (body.size() > kMaxUploadBytes) {
        if (!held_back) held_back = base::fail(key.kind + " 数据过大，已保留在本机");
        held_back_keys.push_back(key);
        continue;
      }
      {
        BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
        BASE_TRY(ensure_same_user(*db, user_));
        BASE_TRY(write_outbox(*db, user_, key, payload_text));
      }
      BASE_ASSIGN_OR_RETURN(Answer answer, send(entry.is_null() ? "DELETE" : "PUT",
                                                "/v1/accounts/" + key.account + "/" + key.kind + "/" + key.id,
                                                std::move(body)));
      if (answer.status == 409) return base::fail(kUploadRefused);
      if (answer.status != 200 && answer.status != 201) return base::fail(with_status("保存云端失败", answer.status));
      const json* record = base::member(answer.body, "record");
      std::optional<std::int64_t> version = record ? base::int_member(*record, "version") : std::nullopt;
      if (!version) return base::fail(kInvalidVersion);
      {
        BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
        BASE_TRY(ensure_same_user(*db, user_));
        BASE_TRY(save_sync_state_text(*db, user_, key, *version, payload_text));
      }
      ++result_.uploaded;
    }

    {
      // Every entry was looked at: the next pass starts from what this one saw.
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      BASE_TRY(ensure_same_user(*db, user_));
      BASE_TRY(finish_upload_plan(*db, user_, plan, held_back_keys));
      BASE_ASSIGN_OR_RETURN(result_.conflicts, count_conflicts(*db, user_));
    }
    if (held_back) return std::move(*held_back);
    return result_;
  }

  const std::string& base_;
  const service::State& state_;
  const product_auth::Session& session_;
  const std::string& user_;
  std::int64_t cursor_ = 0;
  PassResult result_;
  // The first refusal of a pulled record.
  std::optional<std::string> refused_;
};

}  // namespace

json PassResult::to_json() const {
  return json{{"conflicts", conflicts}, {"downloaded", downloaded}, {"uploaded", uploaded}};
}

base::Result<Answer> send_request(const net::Client& client, std::string_view method, const std::string& url,
                                  std::string_view token, std::optional<std::string> body) {
  net::Request request;
  request.method = std::string(method);
  request.url = url;
  request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  if (body) request.set_json(std::move(*body));
  net::Response response = client.perform(request);
  if (!response.ok()) return base::fail(kNoNetwork);
  if (response.status == 401) return base::fail(kSessionExpired);
  base::Result<json> parsed = base::parse(response.body);
  if (!parsed.ok()) return base::fail(kInvalidAnswer);
  return Answer{response.status, std::move(*parsed)};
}

base::Status ensure_same_user(store::Connection& conn, std::string_view user) {
  BASE_ASSIGN_OR_RETURN(std::optional<std::string> owner, workspace::load_owner(conn));
  if (!owner || *owner != user) return base::fail(kUserSwitched);
  return base::ok();
}

base::Result<PulledRecord> check_remote_record(const json& remote) {
  BASE_ASSIGN_OR_RETURN(RecordKey key, record_key(remote));
  std::optional<std::int64_t> version = base::int_member(remote, "version");
  if (!version || *version < 1) return base::fail(kInvalidVersion);
  const bool deleted = base::bool_member(remote, "deleted").value_or(false);

  json copy = nullptr;
  if (!deleted) {
    const json* data = base::member(remote, "data");
    const json* id = data ? base::member(*data, "id") : nullptr;
    const json* account = data ? base::member(*data, "accountId") : nullptr;
    if (!id || !id->is_string() || *id != key.id || !account || !account->is_string() || *account != key.account) {
      return base::fail("云端记录身份不一致");
    }
    copy = filter_cloud_fields(key.kind, *data);
    if (key.kind == store::kind::kAccounts) {
      const json* mode = base::member(copy, "mode");
      if (!mode || !mode->is_string() || *mode != "live") return base::fail("云端店铺模式无效");
    }
    BASE_TRY(check_pulled_copy(key.kind, copy, *version));
  }
  return PulledRecord{std::move(key), *version, deleted, std::move(copy)};
}

base::Result<bool> apply_remote_record(store::Connection& conn, std::string_view user, const json& remote) {
  BASE_ASSIGN_OR_RETURN(PulledRecord pulled, check_remote_record(remote));
  return apply_pulled_record(conn, user, remote, pulled);
}

base::Result<bool> apply_pulled_record(store::Connection& conn, std::string_view user, const json& remote,
                                       const PulledRecord& pulled, bool* held) {
  const RecordKey& key = pulled.key;
  const std::int64_t version = pulled.version;
  const bool deleted = pulled.deleted;
  const json& copy = pulled.copy;
  if (held) *held = false;
  BASE_ASSIGN_OR_RETURN(std::optional<SyncState> state, read_sync_state(conn, user, key));
  // An older version, or the very agreement already stored (an upload of this machine coming
  // back): nothing moves and nothing is written.
  if (state && (state->version > version || (state->version == version && base::json_equal(state->payload, copy)))) {
    if (held) *held = true;
    return false;
  }
  BASE_ASSIGN_OR_RETURN(json local, local_record(conn, key));

  // Both sides already alike; only a version step over the agreed content; or exactly what this
  // machine last tried to send: the new version becomes the agreement.
  bool agreed = base::json_equal(local, copy) || (state && base::json_equal(state->payload, copy));
  if (!agreed) {
    BASE_ASSIGN_OR_RETURN(std::optional<std::string> outbox, read_outbox_payload(conn, user, key));
    if (outbox) {
      BASE_ASSIGN_OR_RETURN(std::string copy_text, base::dump(copy));
      agreed = *outbox == copy_text;
    }
  }
  if (agreed) {
    BASE_TRY(save_sync_state(conn, user, key, version, copy));
    return false;
  }
  const bool changed_here = state ? !base::json_equal(local, state->payload) : !local.is_null();
  if (changed_here) {
    BASE_ASSIGN_OR_RETURN(std::string remote_text, base::dump(remote));
    BASE_TRY(write_conflict(conn, user, key, remote_text));
    return false;
  }
  BASE_TRY(deleted ? delete_local_side(conn, key) : write_remote_side(conn, key, copy));
  BASE_TRY(save_sync_state(conn, user, key, version, copy));
  return true;
}

base::Result<PassResult> sync_pass(const std::string& base_url, const service::State& state,
                                   const product_auth::Session& session, std::int64_t* changed) {
  Pass pass(base_url, state, session);
  base::Result<PassResult> result = pass.run();
  if (changed) *changed = pass.downloaded();
  return result;
}

}  // namespace cloud
