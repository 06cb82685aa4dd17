/*
 * Runs one marketplace action for a shop, chosen by exact name from a fixed table whose row names
 * the performer, the audit label and whether errors may change the shop's status.
 * run_service_action waits for the operation lock as a queued continuation,
 * run_service_action_blocking waits on the calling thread, and both end in
 * run_service_action_locked. That function loads the account, turns away sends for shops that are
 * not live, answers demo shops with one audit row, and otherwise switches on the performer. The IM
 * sync and live desk wrappers load the shop's cookie jar before the call and save it afterwards,
 * whatever the outcome. update_account and store_records_by_id are helpers that the shop calls use
 * as well.
 */
#include "shop/executor/executor.hpp"

#include <array>
#include <exception>
#include <memory>

#include "core/state.hpp"
#include "base/text.hpp"
#include "market/accounts.hpp"
#include "shop/desk/live_desk.hpp"
#include "shop/outbox/outbox.hpp"
#include "shop/syncs/syncs.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace service {
namespace {

using base::json;

// Lookup is a linear scan by exact name, so if a name appeared twice the first row would win;
// sets_status is read only by run_shop_call, while run_im_sync sets the status on any matching
// error regardless of it.
constexpr std::array<ExecutorRow, 18> kTable = {{
    {"send_text", Performer::kSend, "", false},
    {"send_image", Performer::kSend, "", false},
    {"sync_sessions", Performer::kImSync, "更新最近会话", true},
    {"sync_sessions_more", Performer::kImSync, "更新最近会话", true},
    {"sync_messages", Performer::kImSync, "更新最近消息", true},
    {"sync_messages_more", Performer::kImSync, "更新最近消息", true},
    {"sync_staff", Performer::kLiveDesk, "", false},
    {"sync_customer", Performer::kLiveDesk, "", false},
    {"sync_chat_orders", Performer::kLiveDesk, "", false},
    {"clear_unread", Performer::kLiveDesk, "", false},
    {"upload_image", Performer::kLiveDesk, "", false},
    {"sync_items", Performer::kShopCall, "同步商品页", true},
    {"query_order", Performer::kShopCall, "查询订单", true},
    {"sync_profile", Performer::kShopCall, "验证账号", true},
    {"polish", Performer::kShopCall, "全店擦亮", true},
    {"remind", Performer::kShopCall, "提醒收货", true},
    {"delay", Performer::kShopCall, "延长收货", true},
    {"sync_orders", Performer::kOrderSync, "同步最近关联订单", false},
}};

// Stands as the result when the action throws, so the caller always gets an answer.
constexpr const char* kActionFailed = "请求处理失败";
constexpr const char* kImReadDetail = "已从官方 IM 通道读取";

// The answer to a demo shop: one audit row, nothing fetched, no jar read.
base::Result<json> demo_answer(const State& state, const std::string& account_id) {
  // A demo answer holds the store lock only for the audit row and always reports a count of 0.
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  BASE_TRY(store::append_audit(db.conn(), account_id, kDemoSyncLabel, store::kAuditSuccess, kDemoSyncDetail));
  return json{{"count", 0}, {"demo", true}};
}

// The four IM syncs: the jar around the call, then the audit row; a failure is also kept on the
// account as `chatError`, and a lost login or demanded check becomes its status.
base::Result<json> run_im_sync(const State& state, const ExecutorRow& row, const json& payload,
                               const std::string& account_id, const ExecutorConfig& config) {
  // If the jar cannot be loaded, nothing is called and no audit row is written.
  BASE_ASSIGN_OR_RETURN(mtop::CookieJar jar, load_cookies(state, account_id));
  base::Result<json> result = sync_im_conversations(state, row.action, payload, account_id, jar, config);
  // The jar is saved before the result is looked at; if saving fails, that error is returned even
  // when the sync itself succeeded.
  BASE_TRY(save_cookies(state, account_id, jar));
  if (result.ok()) {
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
    BASE_TRY(store::append_audit(db.conn(), account_id, row.audit_label, store::kAuditSuccess, kImReadDetail));
    return result;
  }
  // Copied so that the text is still at hand inside the account change and the audit row.
  const std::string error = result.error();
  // An error like "AUTH:..." leaves chatError set and the status "expired"; any other error leaves
  // the status untouched. A success here never clears chatError.
  BASE_TRY(update_account(state, account_id, [&](json& account) {
    account["chatError"] = error;
    if (auto status = status_for_error(error)) account["status"] = *status;
  }));
  // A new hold, taken after update_account has released its own at return.
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  BASE_TRY(store::append_audit(db.conn(), account_id, row.audit_label, store::kAuditFailed, error));
  return result;
}

// The live desk actions: the jar around the call; no audit row, no status change.
base::Result<json> run_live_desk(const State& state, const ExecutorRow& row, const json& payload,
                                 const std::string& account_id, const ExecutorConfig& config) {
  BASE_ASSIGN_OR_RETURN(mtop::CookieJar jar, load_cookies(state, account_id));
  base::Result<json> result = desk::run_live_desk_action(state, row.action, payload, account_id, jar, config);
  BASE_TRY(save_cookies(state, account_id, jar));
  return result;
}

}  // namespace

std::span<const ExecutorRow> executor_table() { return kTable; }

const ExecutorRow* find_executor_row(std::string_view action) {
  for (const ExecutorRow& row : executor_table())
    if (row.action == action) return &row;
  return nullptr;
}

// Prefix match, case-sensitive: "RISK:check" gives "risk", and "auth:x" gives no status.
std::optional<std::string_view> status_for_error(std::string_view error) {
  if (error.starts_with("AUTH:")) return "expired";
  if (error.starts_with("RISK:")) return "risk";
  return std::nullopt;
}

base::Result<json> update_account(const State& state, std::string_view account_id,
                                  const std::function<void(json&)>& change) {
  // The lock is held from read to write, so `change` runs under it and must not take the store
  // lock itself; a failed read returns before `change` runs.
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  BASE_ASSIGN_OR_RETURN(json account, store::get_record(db.conn(), store::kind::kAccounts, account_id, account_id));
  change(account);
  BASE_TRY(store::put_record(db.conn(), store::kind::kAccounts, account_id, account_id, account));
  return account;
}

// Not transactional on its own: a failure part way leaves the earlier records written unless the
// caller wraps it, as the item sync does.
base::Status store_records_by_id(const std::vector<json>& records, store::Connection& conn, std::string_view kind,
                                 std::string_view account_id) {
  for (const json& record : records) {
    BASE_TRY(store::put_record(conn, kind, account_id, base::json_text(record, "id"), record));
  }
  return base::ok();
}

base::Result<json> run_service_action_locked(const State& state, std::string_view action, const json& payload,
                                             const ExecutorConfig& config) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_ASSIGN_OR_RETURN(json account, load_account(state, account_id));
  const std::string_view mode = base::json_text(account, "mode");
  // Checked before the demo branch, so a send from a demo shop fails with this text instead of
  // getting a demo answer.
  if ((action == "send_text" || action == "send_image") && mode != "live") return base::fail(kLiveSendOnly);
  // Only actions of the table get the demo answer: a name nobody handles is no demo sync.
  const ExecutorRow* row = find_executor_row(action);
  if (row == nullptr) return base::fail(kUnknownAction);
  // Demo is checked only after the table lookup, so unknown names fail the same way for every
  // mode.
  if (mode == "demo") return demo_answer(state, account_id);
  switch (row->performer) {
    case Performer::kShopCall:
      return run_shop_call(state, *row, payload, account_id, config);
    case Performer::kImSync:
      return run_im_sync(state, *row, payload, account_id, config);
    case Performer::kOrderSync:
      return run_order_sync(state, account_id, config);
    case Performer::kLiveDesk:
      return run_live_desk(state, *row, payload, account_id, config);
    case Performer::kSend:
      return send_im_message(state, payload, account_id, config);
  }
  // Reached only for a performer value outside the enumerators.
  return base::fail(kUnknownAction);
}

base::Result<json> run_service_action_blocking(State& state, std::string_view action, const json& payload,
                                               const ExecutorConfig& config) {
  // The guard lives until the return, so the whole action runs under the lock.
  base::AsyncMutex::Guard operation = state.operation_lock.lock();
  return run_service_action_locked(state, action, payload, config);
}

void run_service_action(State& state, std::string action, json payload, ActionDone done, ExecutorConfig config) {
  struct Job {
    std::string action;
    json payload;
    ActionDone done;
    ExecutorConfig config;
  };
  // Shared so that the job outlives this call until the continuation runs on whichever worker
  // receives the permit.
  auto job = std::make_shared<Job>(Job{std::move(action), std::move(payload), std::move(done), std::move(config)});
  // The wait for the permit is a queued continuation, not a blocked worker: a request stalled on
  // the network holds one worker, and the requests queued behind it hold none, so local actions
  // keep being answered however many live ones are waiting.
  state.operation_lock.async_lock([&state, job](base::AsyncMutex::Guard operation) {
    base::Result<json> result = base::fail(kActionFailed);
    try {
      result = run_service_action_locked(state, job->action, job->payload, job->config);
    } catch (const std::exception&) {
      // A library exception must still release the lock and answer the caller.
    }
    // Released before `done`, so a callback that starts another action does not wait behind this
    // one.
    operation.release();
    job->done(std::move(result));
  });
}

}  // namespace service
