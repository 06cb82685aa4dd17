// The six single-call shop actions: one signed gateway call each, with the bookkeeping around it.
#include <string>

#include "core/state.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "market/accounts.hpp"
#include "market/normalize.hpp"
#include "shop/executor/executor.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace service {
namespace {

using base::json;

// Returned when polish, remind or delay arrives without `confirmed` set to true.
constexpr const char* kConfirmFirst = "请先确认本次真实账号操作";
constexpr const char* kBadPage = "页码无效";
constexpr const char* kNotTheSeller = "当前账号不是该订单卖家，不能执行卖家操作";
constexpr const char* kCallSucceeded = "闲鱼接口返回成功";

// The page of a payload: a non-negative integer must lie in 1..1000; anything else (absent, a
// text, a negative or fractional number) reads the first page.
base::Result<std::int64_t> page_of(const json& payload) {
  // Traces: absent or 2.5 gives 1, -3 gives 1, 7 gives 7, 1001 fails. A literal 0 read from text
  // is usually stored unsigned and fails, and a signed 0 fails through the second range check.
  const json* page = base::member(payload, "page");
  if (page == nullptr || !page->is_number_integer()) return std::int64_t{1};
  if (page->is_number_unsigned()) {
    const auto n = page->get<std::uint64_t>();
    if (n < 1 || n > 1000) return base::fail(kBadPage);
    return static_cast<std::int64_t>(n);
  }
  const auto n = page->get<std::int64_t>();
  if (n < 0) return std::int64_t{1};
  if (n < 1 || n > 1000) return base::fail(kBadPage);
  return n;
}

// What a call needs after its checks: the operation and its data.
struct Prepared {
  // Also the key of the raw copy stored for sync_items and query_order.
  std::string operation;
  json data;
  std::int64_t page = 1;
  std::string order_id;
};

base::Result<Prepared> prepare(const State& state, std::string_view action, const json& payload,
                               const std::string& account_id) {
  // Anything but boolean true, including the text "true", counts as unconfirmed.
  const bool confirmed_action = action == "polish" || action == "remind" || action == "delay";
  if (confirmed_action && base::bool_member(payload, "confirmed") != true) return base::fail(kConfirmFirst);
  Prepared p;
  // Read for every action, so a bad page fails even the actions that never send one.
  BASE_ASSIGN_OR_RETURN(p.page, page_of(payload));
  if (action == "query_order" || action == "remind" || action == "delay") {
    BASE_ASSIGN_OR_RETURN(p.order_id, base::required_text(payload, "orderId", 100));
  }
  if (action == "remind" || action == "delay") {
    // The seller check comes before any traffic: an order of another seller is never touched.
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
    // A missing order record fails the action here, while an order with an empty sellerId passes
    // the check.
    BASE_ASSIGN_OR_RETURN(json order, store::get_record(db.conn(), store::kind::kOrders, account_id, p.order_id));
    const std::string_view seller = base::json_text(order, "sellerId");
    if (!seller.empty() && seller != normalize::own_user_number(account_id)) return base::fail(kNotTheSeller);
  }
  if (action == "sync_items") {
    p.operation = "items";
    p.data = {{"auctionTypes", {"b", "d", "a"}}, {"onlineSubTab", 1}, {"pageNumber", p.page}, {"rowsPerPage", 20}};
  } else if (action == "query_order") {
    p.operation = "order";
    p.data = {{"fishAdCode", "440106"}, {"tid", p.order_id}};
  } else if (action == "sync_profile") {
    p.operation = "profile";
    p.data = json::object();
  } else if (action == "polish") {
    p.operation = "polish";
    p.data = {{"doTask", false}};
  } else if (action == "remind") {
    p.operation = "remind";
    p.data = {{"orderId", p.order_id}};
  } else {
    p.operation = "delay";
    p.data = {{"delayTime", "3"}, {"orderId", p.order_id}};
  }
  return p;
}

// Keyed by operation alone, so every call overwrites the previous copy: page 2 of the items
// replaces page 1.
base::Status store_raw_copy(const State& state, const std::string& account_id, const std::string& operation,
                            const json& answer) {
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  return store::put_record(db.conn(), store::kind::kSyncPayloads, account_id, operation, answer);
}

// What a successful answer becomes: stored records and the action's result.
base::Result<json> process(const State& state, std::string_view action, const json& payload,
                           const std::string& account_id, const Prepared& p, const json& answer) {
  // The raw copy is written first, so a later normalize or store failure still leaves it in place.
  if (action == "sync_items" || action == "query_order") BASE_TRY(store_raw_copy(state, account_id, p.operation, answer));
  if (action == "sync_items") {
    BASE_ASSIGN_OR_RETURN(std::vector<json> items, normalize::normalize_list("items", account_id, answer));
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
    // All of the page's items are written, or none of them.
    BASE_TRY(store::with_transaction(db.conn(), [&] {
      return store_records_by_id(items, db.conn(), store::kind::kItems, account_id);
    }));
    // The count covers only this page, at most what rowsPerPage asked for.
    return json{{"count", items.size()}, {"page", p.page}};
  }
  if (action == "query_order") {
    BASE_ASSIGN_OR_RETURN(json order, normalize::normalize_order(account_id, p.order_id, answer));
    // A sessionId that is not a string is ignored; a string naming no stored session fails the
    // action, after the raw copy has already been written.
    const json* session_id = base::member(payload, "sessionId");
    if (session_id != nullptr && session_id->is_string()) {
      const auto& sid = session_id->get_ref<const std::string&>();
      json session;
      {
        BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
        BASE_ASSIGN_OR_RETURN(session, store::get_record(db.conn(), store::kind::kSessions, account_id, sid));
      }
      const json* buyer = base::member(session, "buyerId");
      order["sessionId"] = sid;
      // peerId is written as null when the session has no buyerId.
      order["peerId"] = buyer ? *buyer : json(nullptr);
    }
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
    BASE_TRY(store::put_record(db.conn(), store::kind::kOrders, account_id, p.order_id, order));
    return order;
  }
  if (action == "sync_profile") {
    const std::string name =
        normalize::text_at(answer, {"module.base.displayName", "module.base.nick", "fishNick", "nick"});
    // Only the fields the check owns are written, onto the account as it is now.
    return update_account(state, account_id, [&](json& account) {
      // An empty name keeps the account's current name, while status and updatedAt are always
      // written.
      if (!name.empty()) account["name"] = name;
      account["status"] = "online";
      account["updatedAt"] = base::now_ms();
    });
  }
  // Polish, remind and delay store nothing and answer only with ok.
  return json{{"ok", true}};
}

}  // namespace

base::Result<json> gateway_call(const State& state, mtop::CookieJar& jar, std::string_view operation,
                                const json& data, const ExecutorConfig& config) {
  // Without a shared client, no request is made and the network error text is returned.
  if (!state.client) return base::fail(std::string(mtop::kNetworkError));
  return mtop::call(*state.client, jar, operation, data, config.gateway);
}

base::Result<json> run_shop_call(const State& state, const ExecutorRow& row, const json& payload,
                                 const std::string& account_id, const ExecutorConfig& config) {
  const std::string_view action = row.action;
  BASE_ASSIGN_OR_RETURN(Prepared p, prepare(state, action, payload, account_id));
  BASE_ASSIGN_OR_RETURN(mtop::CookieJar jar, load_cookies(state, account_id));
  base::Result<json> answer = gateway_call(state, jar, p.operation, p.data, config);
  // Saved whatever the outcome: a refused answer may still have refreshed the token cookie.
  BASE_TRY(save_cookies(state, account_id, jar));
  base::Result<json> result = answer.ok() ? process(state, action, payload, account_id, p, *answer)
                                          : base::Result<json>(answer.take_error());
  if (result.ok()) {
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
    BASE_TRY(store::append_audit(db.conn(), account_id, row.audit_label, store::kAuditSuccess, kCallSucceeded));
    return result;
  }
  const std::string error = result.error();
  // Only rows with sets_status change the status, and only for "AUTH:" or "RISK:" errors; any
  // other error is audited only.
  if (auto status = status_for_error(error); status && row.sets_status) {
    BASE_TRY(update_account(state, account_id, [&](json& account) { account["status"] = *status; }));
  }
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  BASE_TRY(store::append_audit(db.conn(), account_id, row.audit_label, store::kAuditFailed, error));
  return base::fail(error);
}

}  // namespace service
