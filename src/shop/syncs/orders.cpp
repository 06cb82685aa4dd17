// The order sync: the marketplace offers no order list, so the shop's orders are found through
// the trade headers of its recent conversations about its own items.
#include <charconv>
#include <set>
#include <thread>

#include "base/ascii.hpp"
#include "base/text.hpp"
#include "core/state.hpp"
#include "market/accounts.hpp"
#include "market/normalize.hpp"
#include "shop/syncs/syncs.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace service {
namespace {

using base::json;

constexpr const char* kAuditLabel = "同步最近关联订单";
constexpr std::chrono::milliseconds kHeaderPause{150};

// A conversation id as an unsigned 64-bit decimal number: an optional "+", then digits only.
std::optional<std::uint64_t> conversation_number(std::string_view id) {
  if (id.starts_with('+')) id.remove_prefix(1);
  if (id.empty() || !base::all_digits(id)) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
  if (ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return n;
}

// Writes an order found through the conversations. The order answer names no chat, so a link to
// one that an order lookup from a chat stored (`sessionId`, `peerId`) is kept, read in the same
// transaction as the write.
base::Status store_order(const State& state, const std::string& account_id, const std::string& order_id,
                         json& order) {
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  return store::with_transaction(db.conn(), [&]() -> base::Status {
    BASE_ASSIGN_OR_RETURN(std::optional<json> stored,
                          store::find_record(db.conn(), store::kind::kOrders, account_id, order_id));
    const json* linked = stored ? base::member(*stored, "sessionId") : nullptr;
    if (linked && !linked->is_null() && !base::member(order, "sessionId")) {
      order["sessionId"] = *linked;
      order["peerId"] = member_or_null(*stored, "peerId");
    }
    return store::put_record(db.conn(), store::kind::kOrders, account_id, order_id, order);
  });
}

struct Counts {
  std::int64_t sessions = 0;
  std::int64_t count = 0;
  std::int64_t skipped = 0;
};

base::Status sync_orders(const State& state, const std::string& account_id, mtop::CookieJar& jar,
                         const ExecutorConfig& config, Counts& counts) {
  BASE_ASSIGN_OR_RETURN(std::vector<json> sessions, sync_im_sessions(state, jar, account_id, false, config));
  counts.sessions = static_cast<std::int64_t>(sessions.size());
  for (const json& session : sessions)
    BASE_TRY(put_locked(state, store::kind::kSessions, account_id, base::json_text(session, "id"), session));

  const std::string_view own = normalize::own_user_number(account_id);
  std::set<std::string> order_ids;
  bool first_call = true;
  for (const json& session : sessions) {
    if (base::json_text(session, "sellerId") != own || normalize::text_at(session, {"itemId"}).empty()) continue;
    const std::string id(base::json_text(session, "id"));
    const std::optional<std::uint64_t> number = conversation_number(id);
    if (!number) return base::fail(kBadSessionNumber);
    // Header calls are spaced out to keep the request rate towards the gateway low.
    if (!first_call) {
      if (config.pause)
        config.pause(kHeaderPause);
      else
        std::this_thread::sleep_for(kHeaderPause);
    }
    first_call = false;
    json data = {{"itemId", member_or_null(session, "itemId")}, {"sessionId", *number}};
    base::Result<json> head = gateway_call(state, jar, "headinfo", data, config);
    if (!head.ok()) {
      if (ends_sync(head.error())) return head.take_error();
      ++counts.skipped;
      continue;
    }
    BASE_TRY(put_locked(state, store::kind::kSyncPayloads, account_id, "head-" + id, *head));
    std::string order_id = normalize::text_at(*head, {"data.commonData.utArgs.orderId", "commonData.utArgs.orderId"});
    if (!order_id.empty() && order_id != "0") order_ids.insert(std::move(order_id));
  }

  for (const std::string& order_id : order_ids) {
    BASE_ASSIGN_OR_RETURN(json answer,
                          gateway_call(state, jar, "order", json{{"fishAdCode", "440106"}, {"tid", order_id}}, config));
    BASE_TRY(put_locked(state, store::kind::kSyncPayloads, account_id, "order-" + order_id, answer));
    BASE_ASSIGN_OR_RETURN(json order, normalize::normalize_order(account_id, order_id, answer));
    BASE_TRY(store_order(state, account_id, order_id, order));
    ++counts.count;
  }
  return base::ok();
}

}  // namespace

base::Result<json> run_order_sync(const State& state, const std::string& account_id, const ExecutorConfig& config) {
  BASE_ASSIGN_OR_RETURN(mtop::CookieJar jar, load_cookies(state, account_id));
  Counts counts;
  base::Status synced = sync_orders(state, account_id, jar, config, counts);
  // Saved whatever the outcome: a refused answer may still have refreshed the token cookie.
  BASE_TRY(save_cookies(state, account_id, jar));
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  if (!synced.ok()) {
    const std::string error = synced.error();
    BASE_TRY(store::append_audit(db.conn(), account_id, kAuditLabel, store::kAuditFailed, error));
    return synced.take_error();
  }
  const std::string detail =
      "保存 " + std::to_string(counts.count) + " 笔订单；" + std::to_string(counts.skipped) + " 个会话查询失败";
  BASE_TRY(store::append_audit(db.conn(), account_id, kAuditLabel, store::kAuditSuccess, detail));
  return json{{"count", counts.count},
              {"notice", counts.count == 0 ? kNoRecentOrders : ""},
              {"sessions", counts.sessions},
              {"skipped", counts.skipped}};
}

}  // namespace service
