#pragma once
// Operation telemetry: which operations a signed-in product user performs, whether they
// succeeded and how long they took. Each becomes one event queued in `operation_outbox` under its
// user, and each backup cycle uploads the oldest ones in batches of at most 50. Nothing is
// recorded without a user or for a demo shop; the upload is best effort and never shown.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "core/action.hpp"
#include "maker/client/backend.hpp"

namespace service {
struct State;
}
namespace store {
class Connection;
class Database;
}  // namespace store

namespace telemetry {

// One operation to record.
struct Operation {
  std::string user_id;  // the product user; empty records nothing
  std::string name;     // the event name (`action`)
  bool success = false;
  std::int64_t duration_ms = 0;
  std::string account_id;  // empty: `accountId` null; "demo-..." records nothing
  std::optional<std::string> target_id;
};

// Longest duration an event records: one day.
inline constexpr std::int64_t kMaxDurationMs = 86'400'000;
// Events per upload.
inline constexpr int kBatchSize = 50;

inline constexpr const char* kUnknownAppEvent = "未知统计事件";

// The module's action: `app_event` records the page's own events (record_app_event). It changes
// nothing a window shows, so no window reloads after it.
inline constexpr action::Row kRows[] = {
    {.name = "app_event", .quiet = true, .no_backup = true},
};

// Creates `operation_outbox` when missing; the store's text on failure.
base::Status ensure_operation_outbox(store::Connection& conn);

// The queued event (`telemetry::OperationEvent`): accountId, action, appVersion, durationMs
// (capped, never negative), id (a new UUID v4), occurredAt (now), outcome and targetId (only for
// names beginning "banner_": the given id when it is 1 to 80 of A-Z a-z 0-9 "_" "-", else
// "home-banner"; null for every other name).
base::json operation_event(const Operation& operation, std::string_view app_version);

// Queues the operation's event for its user. Nothing happens for an empty user or a demo shop.
base::Status record_operation_event(store::Database& db, const Operation& operation,
                                    std::string_view app_version);

// The `app_event` action: {name: one of the nine interface events, targetId}. Recorded for the
// signed-in user with success and duration 0; without a session nothing is recorded. Answers
// {"ok": true}, "未知统计事件" for another name, or the session read's or recording's error.
base::Result<base::json> record_app_event(const service::State& state, const base::json& payload,
                                          std::string_view app_version);

// Sends the signed-in user's oldest queued events (at most 50, in queue order) to POST
// /v1/events and deletes those whose ids come back in `accepted`. Every failure leaves the
// queue for the next cycle. A queued body that is not JSON could never be sent: it is deleted
// and the rest of the batch goes.
void upload_pending_events(const service::State& state, const maker::Backend& backend);

}  // namespace telemetry
