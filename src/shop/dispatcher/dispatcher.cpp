#include "shop/dispatcher/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <optional>

#include "core/state.hpp"
#include "base/clock.hpp"
#include "base/codec.hpp"
#include "base/json_written.hpp"
#include "base/text.hpp"
#include "market/accounts.hpp"
#include "market/mtop/mtop.hpp"
#include "shop/desk/local_desk.hpp"
#include "shop/desk/image.hpp"
#include "shop/executor/executor.hpp"
#include "shop/outbox/outbox.hpp"
#include "shop/rental/rental.hpp"
#include "shop/rules/rules.hpp"
#include "store/changes.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/record_text.hpp"
#include "store/records.hpp"

namespace service {
namespace {

using base::json;

constexpr std::size_t kRawDraftLimit = 16000;
constexpr std::string_view kImageText = "[图片]";

json ok_object() { return json{{"ok", true}}; }

base::Result<json> read_local(const State& state, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_ASSIGN_OR_RETURN(std::string session_id, base::required_text(payload, "sessionId", 160));
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  BASE_ASSIGN_OR_RETURN(json session, store::get_record(db.conn(), store::kind::kSessions, account_id, session_id));
  session["unread"] = 0;
  BASE_TRY(store::put_record(db.conn(), store::kind::kSessions, account_id, session_id, session));
  return session;
}

json draft_of(const std::string& account_id, const std::string& session_id, std::string_view text) {
  return {{"id", session_id}, {"accountId", account_id}, {"sessionId", session_id}, {"text", text},
          {"time", base::now_ms()}};
}

base::Result<json> draft_save(const State& state, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_ASSIGN_OR_RETURN(std::string session_id, base::required_text(payload, "sessionId", 160));
  BASE_ASSIGN_OR_RETURN(std::string text, base::required_text(payload, "text", 8000));
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  BASE_TRY(store::get_record(db.conn(), store::kind::kSessions, account_id, session_id));
  json draft = draft_of(account_id, session_id, text);
  BASE_TRY(store::put_record(db.conn(), store::kind::kDrafts, account_id, session_id, draft));
  return draft;
}

// The detached windows' draft: kept as typed, spaces included; a blank one removes the draft.
base::Result<json> draft_store(const State& state, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_ASSIGN_OR_RETURN(std::string session_id, base::required_text(payload, "sessionId", 160));
  {
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
    BASE_TRY(store::get_record(db.conn(), store::kind::kSessions, account_id, session_id));
  }
  const std::string_view text = base::json_text(payload, "text");
  if (text.size() > kRawDraftLimit) return base::fail(kDraftTooLong);
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  if (base::trim(text).empty()) {
    BASE_TRY(store::delete_record(db.conn(), store::kind::kDrafts, account_id, session_id));
  } else {
    BASE_TRY(store::put_record(db.conn(), store::kind::kDrafts, account_id, session_id,
                               draft_of(account_id, session_id, text)));
  }
  return ok_object();
}

// The account, which must be a demo shop; `refusal` otherwise.
base::Result<std::string> demo_account(const State& state, const json& payload, const char* refusal) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_ASSIGN_OR_RETURN(json account, load_account(state, account_id));
  if (base::json_text(account, "mode") != "demo") return base::fail(refusal);
  return account_id;
}

// A demo shop's own message, stored with its conversation's newest-message fields in one
// transaction; `extra` adds the message's own fields, `more` the demo send's further writes.
template <class More>
base::Result<json> store_demo_message(store::Connection& conn, const std::string& account_id,
                                      const std::string& session_id, std::string_view text, json extra, More more) {
  return store::with_transaction(conn, [&]() -> base::Result<json> {
    // Read under this hold of the lock: the conversation may have gone since any earlier check.
    BASE_ASSIGN_OR_RETURN(json session, store::get_record(conn, store::kind::kSessions, account_id, session_id));
    const std::int64_t now = base::now_ms();
    json message = {{"id", base::uuid_v4()}, {"accountId", account_id}, {"sessionId", session_id},
                    {"text", text},          {"mine", true},            {"time", now}};
    message.update(extra);
    BASE_TRY(store::put_record(conn, store::kind::kMessages, account_id, message["id"].get<std::string>(), message));
    session["lastText"] = text;
    session["time"] = now;
    BASE_TRY(more(session));
    return message;
  });
}

base::Result<json> demo_send(const State& state, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, demo_account(state, payload, kDemoSendOnly));
  BASE_ASSIGN_OR_RETURN(std::string session_id, base::required_text(payload, "sessionId", 160));
  BASE_ASSIGN_OR_RETURN(std::string text, base::required_text(payload, "text", 8000));
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  store::Connection& conn = db.conn();
  // Message, conversation, draft and audit row stand or fall together.
  return store_demo_message(conn, account_id, session_id, text, json::object(), [&](json& session) -> base::Status {
    session["unread"] = 0;
    BASE_TRY(store::put_record(conn, store::kind::kSessions, account_id, session_id, session));
    BASE_TRY(store::delete_record(conn, store::kind::kDrafts, account_id, session_id));
    return store::append_audit(conn, account_id, "演示消息", store::kAuditSuccess, "消息仅写入本地演示数据");
  });
}

base::Result<json> demo_image(const State& state, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, demo_account(state, payload, kDemoOnly));
  BASE_ASSIGN_OR_RETURN(std::string session_id, base::required_text(payload, "sessionId", 160));
  {
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
    BASE_TRY(store::get_record(db.conn(), store::kind::kSessions, account_id, session_id));
  }
  BASE_ASSIGN_OR_RETURN(std::string image_url, base::required_text(payload, "imageUrl", 15'000'000));
  if (!is_chat_image_data_url(image_url)) return base::fail(kImageInvalid);
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  store::Connection& conn = db.conn();
  // Unlike a demo text, a picture leaves unread and the draft alone and writes no audit row.
  return store_demo_message(conn, account_id, session_id, kImageText, json{{"imageUrl", image_url}},
                            [&](json& session) {
                              return store::put_record(conn, store::kind::kSessions, account_id, session_id, session);
                            });
}

base::Result<json> account_import(const State& state, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string cookies, base::required_text(payload, "cookies", 64000));
  BASE_ASSIGN_OR_RETURN(mtop::CookieJar jar, mtop::parse_cookie_import(cookies));
  return add_account(state, jar, base::json_text(payload, "name"));
}

base::Result<json> account_rename(const State& state, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_TRY(load_account(state, account_id));
  BASE_ASSIGN_OR_RETURN(std::string name, base::required_text(payload, "name", 180));
  return update_account(state, account_id, [&](json& account) { account["name"] = name; });
}

base::Result<json> account_remove(const State& state, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_TRY(load_account(state, account_id));
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  BASE_TRY(store::remove_account_data(db.conn(), account_id));
  return ok_object();
}

bool is_rental_action(std::string_view action) {
  return action == "rental_settings_save" || action == "rental_device_save" || action == "rental_save" ||
         action == "rental_devices_import_preview" || action == "rental_devices_import";
}

// The rental books change only inside one immediate transaction, under one hold of the store lock
// from the shop check to COMMIT or ROLLBACK, so a refused action leaves nothing behind.
base::Result<json> rental_action(const State& state, std::string_view action, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  store::Connection& conn = db.conn();
  BASE_TRY(store::get_record(conn, store::kind::kAccounts, account_id, account_id));
  return store::with_transaction(conn, [&] { return rental::run_rental_action(action, payload, account_id, conn); });
}

struct ImageType {
  std::string_view prefix;
  std::string_view mime;
};
constexpr std::array<ImageType, 4> kImageTypes = {{
    {"data:image/png;base64,", "image/png"},
    {"data:image/jpeg;base64,", "image/jpeg"},
    {"data:image/gif;base64,", "image/gif"},
    {"data:image/webp;base64,", "image/webp"},
}};

}  // namespace

bool is_chat_image_data_url(std::string_view url) {
  for (const ImageType& type : kImageTypes) {
    if (!url.starts_with(type.prefix)) continue;
    const std::optional<std::string> bytes = base::base64_decode(url.substr(type.prefix.size()));
    if (!bytes) return false;
    const base::Result<std::string> sniffed = desk::sniff_image(*bytes);
    return sniffed.ok() && *sniffed == type.mime;
  }
  return false;
}

namespace {

// Whether the records changed and removed since a revision go as a changes answer: a few always
// do; more only while they are at most a quarter of the stored records, past which the whole
// answer costs the page little more and spares it the patching.
base::Result<bool> changes_answer_pays(store::Connection& conn, std::int64_t since) {
  constexpr std::int64_t kAlways = 64;
  BASE_ASSIGN_OR_RETURN(std::int64_t changed, store::count_changes(conn, since));
  if (changed <= kAlways) return true;
  BASE_ASSIGN_OR_RETURN(std::int64_t stored, store::count_records(conn));
  return changed * 4 <= stored;
}

// How long the last whole answer for every shop was: the next one is written into one block of
// about that size, so its megabytes are copied from the stored text once and not moved again.
std::atomic<std::size_t> g_whole_answer_size{0};

// The block for a whole answer for every shop: a little more than the last one, or before the
// first, the database file's size, which holds every record's text and more. Room not written
// is never touched, so it costs no memory.
std::size_t whole_answer_room(store::Connection& conn) {
  if (const std::size_t last = g_whole_answer_size.load(std::memory_order_relaxed)) return last * 17 / 16;
  auto q = conn.query_once("SELECT page_count*page_size FROM pragma_page_count(),pragma_page_size()");
  if (!q.ok() || !q->step().value_or(false)) return 0;
  return static_cast<std::size_t>(std::max<std::int64_t>(0, q->column_int64(0)));
}

// The whole answer, its members written in key order straight into one block. The four kinds that
// sort after `rowids` (rules, sessionMeta, sessions, staff) are listed first into texts of their
// own, so that every kind's rowids are known when `rowids` is written, and those texts are then
// copied into the block: the only records copied twice. Writing them once would take a second read
// of their rows for the rowids (a detached window's are known only from the bodies); the second
// copy is small: at four times the demo (bench_workspace snapshot) they are 0.3 MB of a 27 MB
// answer, and copying them into the block takes under 1% of the answer's CPU.
base::Result<json> whole_answer(store::Connection& conn, const store::OwnerOfKind& owner_for, store::StoredForms* known,
                                const std::string& revision, const json& logs, const json& sends) {
  const bool every_shop = known != nullptr;
  constexpr std::string_view kRowids = "rowids";
  std::map<std::string_view, std::string, std::less<>> rowids;
  std::map<std::string_view, std::string, std::less<>> listed_first;
  for (std::string_view kind : store::kSnapshotKinds) {
    if (kind < kRowids) continue;
    BASE_TRY(store::append_record_list(conn, kind, listed_first[kind], owner_for(kind), &rowids[kind], known));
  }
  std::vector<std::string_view> keys(store::kSnapshotKinds.begin(), store::kSnapshotKinds.end());
  for (std::string_view key : {"logs", "revision", "rowids", "unsettledSends"}) keys.push_back(key);
  std::sort(keys.begin(), keys.end());

  const std::size_t expected = every_shop ? whole_answer_room(conn) : 0;
  base::ObjectWriter out(expected);
  for (std::string_view key : keys) {
    if (key == "logs") {
      BASE_TRY(out.member_value(key, logs));
    } else if (key == "revision") {
      BASE_TRY(out.member_value(key, revision));
    } else if (key == kRowids) {
      std::vector<std::uint8_t>& bytes = out.member(key);
      base::append_bytes(bytes, "{");
      for (auto it = rowids.begin(); it != rowids.end(); ++it) {
        if (it != rowids.begin()) base::append_bytes(bytes, ",");
        BASE_ASSIGN_OR_RETURN(std::string name, base::dump(json(it->first)));
        base::append_bytes(bytes, name);
        base::append_bytes(bytes, ":");
        base::append_bytes(bytes, it->second);
      }
      base::append_bytes(bytes, "}");
    } else if (key == "unsettledSends") {
      BASE_TRY(out.member_value(key, sends));
    } else if (auto first = listed_first.find(key); first != listed_first.end()) {
      out.member_text(key, first->second);
    } else {
      BASE_TRY(store::append_record_list(conn, key, out.member(key), owner_for(key), &rowids[key], known));
    }
  }
  BASE_ASSIGN_OR_RETURN(json answer, std::move(out).finish());
  if (every_shop) g_whole_answer_size.store(base::written_text(answer)->size(), std::memory_order_relaxed);
  return answer;
}

}  // namespace

base::Result<json> snapshot(const State& state, std::optional<std::string_view> account, const json& payload) {
  json answer;
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  store::Connection& conn = db.conn();
  // One read: the revision names exactly what the lists hold, whatever another process writes.
  BASE_TRY(store::with_read_savepoint(conn, "snapshot", [&]() -> base::Status {
    BASE_ASSIGN_OR_RETURN(store::RecordClock clock, store::read_record_clock(conn));
    const store::RecordOwner owner_of_shop{"id", account.value_or("")};
    const store::RecordOwner owner_of_rest{"accountId", account.value_or("")};
    // A detached window's shop names itself by `id`; every other record names it by `accountId`.
    const auto owner_for = [&](std::string_view kind) -> const store::RecordOwner* {
      if (!account) return nullptr;
      return kind == store::kind::kAccounts ? &owner_of_shop : &owner_of_rest;
    };
    BASE_ASSIGN_OR_RETURN(json audit, store::newest_audit(conn));
    json logs = json::array();
    for (json& entry : audit)
      if (!account || store::owned_by(entry, owner_of_rest)) logs.push_back(std::move(entry));
    // Sends whose outcome is not settled, so that every window (and a restarted one) holds them.
    BASE_ASSIGN_OR_RETURN(std::vector<json> unsettled, unsettled_entries(conn));
    json sends = json::array();
    for (json& entry : unsettled)
      if (!account || store::owned_by(entry, owner_of_rest)) sends.push_back(std::move(entry));
    const std::string revision = store::revision_text(clock);

    std::optional<std::int64_t> since = store::usable_revision(clock, base::json_text(payload, "since"));
    if (since) {
      BASE_ASSIGN_OR_RETURN(bool pays, changes_answer_pays(conn, *since));
      if (!pays) since.reset();
    }
    if (!since) {
      // Every shop's answer copies again, unread, the bodies the last one found in the stored form
      // and that are unchanged since; a detached window's reads each for its shop.
      store::StoredForms* known = nullptr;
      if (!account) {
        known = &db.stored_forms();
        known->use_history(clock.generation);
      }
      BASE_ASSIGN_OR_RETURN(answer, whole_answer(conn, owner_for, known, revision, logs, sends));
      return base::ok();
    }
    std::string records;
    std::string removed;
    BASE_TRY(store::append_changes(conn, *since, store::kSnapshotKinds, owner_for, records, removed));
    BASE_ASSIGN_OR_RETURN(std::int64_t count, store::count_records_of(conn, store::kSnapshotKinds, account));
    base::ObjectText out;
    out.set_text("changes", "true");
    out.set_text("count", std::to_string(count));
    out.set_text("records", std::move(records));
    out.set_text("removed", std::move(removed));
    BASE_TRY(out.set("revision", revision));
    BASE_TRY(out.set("logs", logs));
    BASE_TRY(out.set("unsettledSends", sends));
    answer = std::move(out).finish();
    return base::ok();
  }));
  return answer;
}

base::Result<json> run_local_action(const State& state, std::string_view action, const json& payload) {
  if (action == "snapshot") return snapshot(state, std::nullopt, payload);
  if (action == "read_local") return read_local(state, payload);
  if (action == "draft_save") return draft_save(state, payload);
  if (action == "draft_store") return draft_store(state, payload);
  if (action == "demo_send") return demo_send(state, payload);
  if (action == "demo_image") return demo_image(state, payload);
  if (action == "account_import") return account_import(state, payload);
  if (action == "account_rename") return account_rename(state, payload);
  if (action == "account_remove") return account_remove(state, payload);
  if (action == "rule_save") return save_rule(state, payload);
  if (action == "rule_remove") return remove_rule(state, payload);
  if (action == "rule_test") return test_rules(state, payload);
  if (action == "rule_run") return run_rules(state, payload);
  if (action == "quick_save" || action == "quick_remove" || action == "customer_save" ||
      action == "session_meta_save" || action == "chat_settings_save") {
    return desk::run_local_desk_action(state, action, payload);
  }
  if (is_rental_action(action)) return rental_action(state, action, payload);
  return base::fail(kUnknownLocalAction);
}

}  // namespace service
