#include "maker/cloud/pass.hpp"

#include <algorithm>
#include <chrono>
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

// Whether an entry (its compact text) is what both sides last agreed on: nothing stored and
// nothing here, or the stored payload equal to the entry. Both texts are compact with keys in
// byte order, so equal texts settle it without parsing; otherwise the values are compared.
base::Result<bool> is_agreed(const std::optional<StoredState>& stored, std::string_view entry_text) {
  if (!stored) return entry_text == kDeletion;
  if (stored->payload == entry_text) return true;
  BASE_ASSIGN_OR_RETURN(SyncState state, parse_stored_state(*stored));
  BASE_ASSIGN_OR_RETURN(json entry, base::parse(entry_text));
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
      return store::with_deferred_sync(*db, [&] {
        return store::with_savepoint(*db, "cloud_local_only", [&] {
          return replace_set_aside(*db, user_, kSideLocal, local_only, kInvalidLocalId);
        });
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
      BASE_TRY(store::with_deferred_sync(*db, [&] {
        return store::with_savepoint(*db, "cloud_local_only", [&]() -> base::Status {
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
        });
      }));
    }
    return base::ok();
  }

  // One entry of the plan on its way up: its key and copy (the plan's), the request's body, and
  // the key's outbox row before this pass wrote one (put back when the request never goes).
  struct Upload {
    const RecordKey* key = nullptr;
    bool deletion = false;
    std::string_view payload;
    std::string body;
    std::optional<std::string> outbox_before;
    std::int64_t version = 0;  // the backend's answer
  };

  base::Result<PassResult> upload() {
    BASE_ASSIGN_OR_RETURN(const UploadPlan plan, gather_upload_plan(state_, user_));
    BASE_TRY(set_aside_local_only(plan));
    {
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      BASE_TRY(ensure_same_user(*db, user_));
      BASE_ASSIGN_OR_RETURN(refused_in_cloud_, set_aside_keys(*db, user_, kSideCloud));
    }
    BASE_TRY(drop_rows_left_behind(plan));
    // The plan goes up a batch at a time: one hold reads what the batch's keys last agreed, one
    // commit writes the outbox rows of those to send, the requests go one after another, and one
    // commit confirms them (each hold cut at kHoldSlice, when it lasts that long). Two synced
    // commits per record made a first pass of a grown workspace take many minutes and hold
    // every action up behind them. The log those commits grow is folded back into the file here
    // after each batch, outside the store lock, rather than in whichever commit finds it long.
    std::unique_ptr<store::LogFolder> folder;
    if (!plan.entries.empty()) {
      BASE_ASSIGN_OR_RETURN(folder, store::LogFolder::start(*state_.db));
    }
    for (std::size_t from = 0; from < plan.entries.size(); from += kGatherBatch) {
      const std::size_t to = std::min(plan.entries.size(), from + kGatherBatch);
      BASE_ASSIGN_OR_RETURN(std::vector<Upload> batch, prepare_batch(plan, from, to));
      BASE_TRY(send_batch(batch));
      // A fold that fails leaves the log to the next one, or to SQLite once the pass is done.
      if (!batch.empty()) (void)folder->fold();
    }

    {
      // Every entry was looked at: the next pass starts from what this one saw.
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      BASE_TRY(ensure_same_user(*db, user_));
      BASE_TRY(store::with_deferred_sync(*db, [&] { return finish_upload_plan(*db, user_, plan, held_back_keys_); }));
      BASE_ASSIGN_OR_RETURN(result_.conflicts, count_conflicts(*db, user_));
    }
    if (held_back_) return std::move(*held_back_);
    return result_;
  }

  // An outbox row stands for an upload that may have reached the backend unanswered: a kill
  // between a batch's rows and its answers leaves one for every record of the batch. This pass's
  // pull has already taken a row's content as agreed wherever the backend holds it, and the plan
  // then sends that record's deletion if it is gone here. A key the plan found no record for and
  // with no agreed record (removed here before its upload was confirmed) has nothing left to
  // send, and nothing else would ever clear its row: it goes.
  base::Status drop_rows_left_behind(const UploadPlan& plan) {
    std::vector<RecordKey> rows;
    {
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      BASE_TRY(ensure_same_user(*db, user_));
      BASE_ASSIGN_OR_RETURN(rows, outbox_keys(*db, user_));
    }
    if (rows.empty()) return base::ok();
    // The keys the plan looked at and found nothing for: from every key, those without an entry;
    // from the changes, those it settled without one.
    std::vector<RecordKey> settled = plan.settled;
    std::sort(settled.begin(), settled.end());
    std::vector<RecordKey> gone;
    for (RecordKey& key : rows) {
      const auto at = std::lower_bound(plan.entries.begin(), plan.entries.end(), key,
                                       [](const PlanEntry& entry, const RecordKey& k) { return entry.first < k; });
      if (at != plan.entries.end() && at->first == key) continue;
      if (plan.every_key || std::binary_search(settled.begin(), settled.end(), key)) gone.push_back(std::move(key));
    }
    for (std::size_t from = 0; from < gone.size(); from += kGatherBatch) {
      const std::size_t to = std::min(gone.size(), from + kGatherBatch);
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      BASE_TRY(ensure_same_user(*db, user_));
      BASE_TRY(store::with_deferred_sync(*db, [&] {
        return store::with_savepoint(*db, "cloud_outbox_gone", [&]() -> base::Status {
          for (std::size_t i = from; i < to; ++i) {
            BASE_ASSIGN_OR_RETURN(std::optional<StoredState> stored, read_stored_state(*db, user_, gone[i]));
            if (!stored || stored->payload == kDeletion) BASE_TRY(delete_outbox(*db, user_, gone[i]));
          }
          return base::ok();
        });
      }));
    }
    return base::ok();
  }

  // The entries [from, to) of the plan that differ from what was last agreed and may be sent.
  base::Result<std::vector<Upload>> prepare_batch(const UploadPlan& plan, std::size_t from, std::size_t to) {
    struct Look {
      bool conflicted = false;
      std::optional<StoredState> stored;
      std::optional<std::string> outbox;
    };
    std::vector<Look> looks(to - from);
    bool any_conflict = false;
    bool any_outbox = false;
    // The reads of one hold share one read transaction instead of starting one each.
    const auto read_unit = [](store::Connection& conn, auto& body) {
      return store::with_read_savepoint(conn, "cloud_entries", body);
    };
    BASE_TRY(in_slices(
        from, to, read_unit,
        [&](store::Connection& conn) -> base::Status {
          BASE_ASSIGN_OR_RETURN(any_conflict, has_any_conflict(conn, user_));
          BASE_ASSIGN_OR_RETURN(any_outbox, has_any_outbox(conn, user_));
          return base::ok();
        },
        [&](store::Connection& conn, std::size_t i) -> base::Status {
          const RecordKey& key = plan.entries[i].first;
          Look& look = looks[i - from];
          if (any_conflict) {
            BASE_ASSIGN_OR_RETURN(look.conflicted, has_conflict(conn, user_, key));
            if (look.conflicted) return base::ok();
          }
          BASE_ASSIGN_OR_RETURN(look.stored, read_stored_state(conn, user_, key));
          if (any_outbox) {
            BASE_ASSIGN_OR_RETURN(look.outbox, read_outbox_payload(conn, user_, key));
          }
          return base::ok();
        }));
    std::vector<Upload> batch;
    for (std::size_t i = from; i < to; ++i) {
      const auto& [key, entry] = plan.entries[i];
      Look& look = looks[i - from];
      // A record with an open conflict waits for the seller's choice.
      if (look.conflicted) continue;
      BASE_ASSIGN_OR_RETURN(bool agreed, is_agreed(look.stored, entry));
      if (agreed) continue;
      // The cloud holds a version of this record that this client refused and the cursor has
      // moved past: a write based on the older agreement could only be refused (409) on every
      // pass. The change stays here, listed with the cloud side's reason, until the cloud sends
      // a version this client takes, which the pull then judges like any other.
      if (std::binary_search(refused_in_cloud_.begin(), refused_in_cloud_.end(), key)) continue;

      if (!is_valid_record_id(key.account) || !is_valid_record_id(key.id)) continue;
      const std::int64_t expected = look.stored ? look.stored->version : 0;
      std::string body = upload_body_from_text(entry, expected);
      // A record this pass cannot send (over the size cap) stays here; the others still go, and
      // the pass then ends with the first such record's text rather than reporting success. It
      // is looked at again by every pass, as long as it stays too large.
      if (body.size() > kMaxUploadBytes) {
        if (!held_back_) held_back_ = base::fail(key.kind + " 数据过大，已保留在本机");
        held_back_keys_.push_back(key);
        continue;
      }
      batch.push_back(Upload{&key, entry == kDeletion, entry, std::move(body), std::move(look.outbox)});
    }
    return batch;
  }

  // Sends a prepared batch: its outbox rows first, then the requests in order, then the
  // confirmations of those the backend took. A request that fails ends the pass with its text
  // after the ones before it are confirmed; the outbox rows of the requests that never went are
  // put back as they were. A kill part way through leaves those rows written: a later pull
  // takes exactly that content as agreed, which it is, and the row of a record removed here
  // meanwhile goes with the next plan (drop_rows_left_behind).
  base::Status send_batch(std::vector<Upload>& batch) {
    if (batch.empty()) return base::ok();
    BASE_TRY(in_slices(
        0, batch.size(),
        [](store::Connection& conn, auto& body) { return store::with_savepoint(conn, "cloud_outbox", body); },
        [](store::Connection&) { return base::ok(); },
        [&](store::Connection& conn, std::size_t i) {
          return write_outbox(conn, user_, *batch[i].key, batch[i].payload);
        }));
    // The requests confirmed, and whether the one that failed went out at all.
    std::size_t confirmed = 0;
    bool went = false;
    base::Status failed = base::ok();
    for (Upload& up : batch) {
      went = false;
      failed = send_one(up, went);
      if (!failed.ok()) break;
      ++confirmed;
    }
    // A request that went out unanswered may have reached the backend: its row stays, for the
    // pull to recognise the content. Those that never went get their rows back as they were.
    const std::size_t unsent = confirmed + (went ? 1 : 0);
    bool any_conflict = true;
    BASE_TRY(in_slices(
        0, batch.size(),
        [](store::Connection& conn, auto& body) { return store::with_savepoint(conn, "cloud_confirm", body); },
        [&](store::Connection& conn) -> base::Status {
          BASE_ASSIGN_OR_RETURN(any_conflict, has_any_conflict(conn, user_));
          return base::ok();
        },
        [&](store::Connection& conn, std::size_t i) -> base::Status {
          const Upload& up = batch[i];
          if (i < confirmed) return save_sync_state_in_unit(conn, user_, *up.key, up.version, up.payload, any_conflict);
          if (i < unsent) return base::ok();
          return up.outbox_before ? write_outbox(conn, user_, *up.key, *up.outbox_before)
                                  : delete_outbox(conn, user_, *up.key);
        }));
    result_.uploaded += static_cast<std::int64_t>(confirmed);
    return failed;
  }

  // Runs `step(conn, i)` for every i in [from, to), in turn, under as few holds of the store lock
  // as kHoldSlice allows: each hold checks the owner, runs `begin(conn)`, then steps until it has
  // lasted that long (one step at least), all inside one `unit(conn, body)` (a savepoint), and
  // lets the lock go, so that an action waiting for the store gets in between. Its commit does
  // not wait for the disk (store::with_deferred_sync), as no commit of the pass's own rows does:
  // what a power loss takes back of them, the next pass works out again from the records and the
  // pull. Only a pulled page, which writes records, is synced in its hold.
  template <class Unit, class Begin, class Step>
  base::Status in_slices(std::size_t from, std::size_t to, Unit&& unit, Begin&& begin, Step&& step) {
    for (std::size_t i = from; i < to;) {
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      const auto start = std::chrono::steady_clock::now();
      auto body = [&]() -> base::Status {
        BASE_TRY(ensure_same_user(*db, user_));
        BASE_TRY(begin(*db));
        do {
          BASE_TRY(step(*db, i));
          ++i;
        } while (i < to && std::chrono::steady_clock::now() - start < kHoldSlice);
        return base::ok();
      };
      BASE_TRY(store::with_deferred_sync(*db, [&] { return unit(*db, body); }));
    }
    return base::ok();
  }

  // One request; its answer's version is kept in `up`. `went` tells whether it was sent.
  base::Status send_one(Upload& up, bool& went) {
    {
      // The workspace may have changed hands since the batch was read.
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
      BASE_TRY(ensure_same_user(*db, user_));
    }
    went = true;
    const RecordKey& key = *up.key;
    BASE_ASSIGN_OR_RETURN(AnswerText answer,
                          send_request_text(*state_.client, up.deletion ? "DELETE" : "PUT",
                                            base_ + "/v1/accounts/" + key.account + "/" + key.kind + "/" + key.id,
                                            session_.token, std::move(up.body)));
    // The answer echoes the record it now holds; only its version is wanted, so the text is read
    // through (it must still be JSON) without building it.
    base::Result<std::optional<std::int64_t>> version = base::int_at(answer.body, {"record", "version"});
    if (!version.ok()) return base::fail(kInvalidAnswer);
    if (answer.status == 409) return base::fail(kUploadRefused);
    if (answer.status != 200 && answer.status != 201) return base::fail(with_status("保存云端失败", answer.status));
    if (!*version) return base::fail(kInvalidVersion);
    up.version = **version;
    return base::ok();
  }

  const std::string& base_;
  const service::State& state_;
  const product_auth::Session& session_;
  const std::string& user_;
  std::int64_t cursor_ = 0;
  PassResult result_;
  // The first refusal of a pulled record.
  std::optional<std::string> refused_;
  // Keys whose cloud version this client refused, in key order.
  std::vector<RecordKey> refused_in_cloud_;
  // The first record too large to send, and every such key.
  std::optional<base::Error> held_back_;
  std::vector<RecordKey> held_back_keys_;
};

}  // namespace

json PassResult::to_json() const {
  return json{{"conflicts", conflicts}, {"downloaded", downloaded}, {"uploaded", uploaded}};
}

base::Result<AnswerText> send_request_text(const net::Client& client, std::string_view method,
                                           const std::string& url, std::string_view token,
                                           std::optional<std::string> body) {
  net::Request request;
  request.method = std::string(method);
  request.url = url;
  request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  if (body) request.set_json(std::move(*body));
  net::Response response = client.perform(request);
  if (!response.ok()) return base::fail(kNoNetwork);
  if (response.status == 401) return base::fail(kSessionExpired);
  return AnswerText{response.status, std::move(response.body)};
}

base::Result<Answer> send_request(const net::Client& client, std::string_view method, const std::string& url,
                                  std::string_view token, std::optional<std::string> body) {
  BASE_ASSIGN_OR_RETURN(AnswerText answer, send_request_text(client, method, url, token, std::move(body)));
  base::Result<json> parsed = base::parse(answer.body);
  if (!parsed.ok()) return base::fail(kInvalidAnswer);
  return Answer{answer.status, std::move(*parsed)};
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
