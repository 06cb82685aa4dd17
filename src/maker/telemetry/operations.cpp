/*
 * Keeps a per-user outbox table of operation events and uploads it to the backend.
 * record_operation_event builds an event with a fresh uuid and inserts it under (user_id, id).
 * record_app_event admits only the nine listed app events and records them for the usable
 * session's user. upload_pending_events reads up to 50 of that user's oldest rows, deletes those
 * that do not parse, posts the rest with the session token, and deletes only the ids the backend
 * lists as accepted. The database lock is released during the request, so rows added meanwhile
 * wait for the next upload.
 */
#include "maker/telemetry/operations.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/state.hpp"
#include "base/clock.hpp"
#include "base/codec.hpp"
#include "base/text.hpp"
#include "maker/product_auth/session.hpp"
#include "store/database.hpp"

namespace telemetry {
namespace {

using base::json;

// The primary key makes a repeated id for one user fail to insert.
constexpr std::string_view kCreateOutbox =
    "CREATE TABLE IF NOT EXISTS operation_outbox(user_id TEXT NOT NULL,id TEXT NOT NULL,body TEXT "
    "NOT NULL,PRIMARY KEY(user_id,id))";
constexpr std::string_view kInsertEvent = "INSERT INTO operation_outbox VALUES(?1,?2,?3)";
// Oldest first by rowid, at most 50 per upload.
constexpr std::string_view kReadBatch =
    "SELECT id,body FROM operation_outbox WHERE user_id=?1 ORDER BY rowid LIMIT 50";
constexpr std::string_view kDeleteEvent = "DELETE FROM operation_outbox WHERE user_id=?1 AND id=?2";

constexpr std::array<std::string_view, 9> kAppEvents = {
    "banner_impression", "page_home",    "page_chat",  "page_orders",  "page_items",
    "page_devices",      "page_rental", "page_rules", "page_accounts"};

bool target_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Non-banner events carry null. A banner target of 1 to 80 allowed characters is kept; otherwise
// it is "home-banner", so "promo 1" with its space falls back.
json target_of(const Operation& op) {
  if (!op.name.starts_with("banner_")) return nullptr;
  const std::optional<std::string>& t = op.target_id;
  if (t && !t->empty() && t->size() <= 80 && std::all_of(t->begin(), t->end(), target_char)) return *t;
  return "home-banner";
}

// Equal as JSON values of one type: a float never equals an integer (1.0 is not the id 1).
bool same_value(const json& a, const json& b) {
  if (a.is_number() && b.is_number() && a.is_number_float() != b.is_number_float()) return false;
  return a == b;
}

}  // namespace

base::Status ensure_operation_outbox(store::Connection& conn) { return conn.exec(kCreateOutbox); }

json operation_event(const Operation& op, std::string_view app_version) {
  // A negative duration becomes 0; one above kMaxDurationMs becomes kMaxDurationMs.
  const std::int64_t duration = std::clamp<std::int64_t>(op.duration_ms, 0, kMaxDurationMs);
  return json{{"accountId", op.account_id.empty() ? json(nullptr) : json(op.account_id)},
              {"action", op.name},
              {"appVersion", app_version},
              {"durationMs", duration},
              {"id", base::uuid_v4()},
              {"occurredAt", base::now_ms()},
              {"outcome", op.success ? "success" : "failure"},
              {"targetId", target_of(op)}};
}

base::Status record_operation_event(store::Database& db, const Operation& op,
                                    std::string_view app_version) {
  // Events without a user, or for accounts whose id starts with "demo-", are dropped and reported
  // as ok.
  if (op.user_id.empty() || op.account_id.starts_with("demo-")) return base::ok();
  const json event = operation_event(op, app_version);
  BASE_ASSIGN_OR_RETURN(std::string body, base::dump(event));
  BASE_ASSIGN_OR_RETURN(auto guard, db.lock());
  // The table is ensured on every insert, so no prior setup call is needed.
  BASE_TRY(ensure_operation_outbox(guard.conn()));
  BASE_ASSIGN_OR_RETURN(store::Query q, guard.conn().query(kInsertEvent));
  // The row id is the event's own uuid, so the upload can match accepted ids back to rows.
  q.bind(1, op.user_id).bind(2, event["id"].get<std::string>()).bind(3, body);
  return q.run();
}

base::Result<json> record_app_event(const service::State& state, const json& payload,
                                    std::string_view app_version) {
  const std::string_view name = base::json_text(payload, "name");
  // An unknown name fails before the session is read.
  if (std::find(kAppEvents.begin(), kAppEvents.end(), name) == kAppEvents.end()) {
    return base::fail(kUnknownAppEvent);
  }
  BASE_ASSIGN_OR_RETURN(std::optional<product_auth::Session> session, product_auth::load_session(state));
  // Without a usable session nothing is recorded, and the call still answers ok.
  if (session) {
    Operation op{session->user_id, std::string(name), true, 0, "", std::nullopt};
    const json* target = base::member(payload, "targetId");
    // A targetId that is not a string is ignored.
    if (target != nullptr && target->is_string()) op.target_id = target->get<std::string>();
    BASE_TRY(record_operation_event(*state.db, op, app_version));
  }
  return json{{"ok", true}};
}

void upload_pending_events(const service::State& state, const maker::Backend& backend) {
  auto session = product_auth::load_session(state);
  // A failed or empty session read skips the upload silently.
  if (!session.ok() || !*session) return;
  const std::string& user = (*session)->user_id;

  json events = json::array();
  {
    auto guard = service::lock_database(state);
    if (!guard.ok() || !ensure_operation_outbox(guard->conn()).ok()) return;
    std::vector<std::string> unreadable;
    {
      auto q = guard->conn().query(kReadBatch);
      if (!q.ok()) return;
      q->bind(1, user);
      for (;;) {
        auto row = q->step();
        // A step error abandons the upload before anything is deleted or sent.
        if (!row.ok()) return;
        if (!*row) break;
        auto event = base::parse(q->column_text(1));
        if (event.ok()) {
          events.push_back(std::move(*event));
        } else {
          unreadable.emplace_back(q->column_text(0));
        }
      }
    }
    // Held back, such a row would stop its user's queue for good.
    for (const std::string& id : unreadable) {
      // The deletes run after the reading query's scope has closed.
      auto q = guard->conn().query(kDeleteEvent);
      if (!q.ok()) return;
      q->bind(1, user).bind(2, id);
      if (!q->run().ok()) return;
    }
  }
  if (events.empty()) return;

  maker::Answer answer = backend.send({.method = "POST",
                                       .path = "/v1/events",
                                       .body = json{{"events", events}},
                                       .bearer = (*session)->token});
  // Any outcome other than success leaves every row for the next call.
  if (answer.outcome != maker::Outcome::success) return;
  const json* accepted = base::member(answer.body, "accepted");
  if (accepted == nullptr || !accepted->is_array()) return;

  auto guard = service::lock_database(state);
  if (!guard.ok()) return;
  for (const json& event : events) {
    const json* id = base::member(event, "id");
    // Events whose id the backend did not list stay queued.
    if (id == nullptr || std::none_of(accepted->begin(), accepted->end(),
                                      [&](const json& a) { return same_value(a, *id); })) {
      continue;
    }
    auto q = guard->conn().query(kDeleteEvent);
    if (!q.ok()) return;
    q->bind(1, user).bind(2, id->is_string() ? id->get<std::string>() : std::string());
    if (!q->run().ok()) return;
  }
}

}  // namespace telemetry
