#pragma once
// The live action executor: every action that may reach the marketplace for one shop. It runs
// the actions one after another behind the operation lock, answers demo shops without any
// traffic, lends the shop's cookie jar to the marketplace work and saves it back afterwards,
// turns lost logins and demanded checks into the shop's status and writes the audit row.
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "core/action.hpp"
#include "market/im/channel.hpp"
#include "market/mtop/mtop.hpp"
#include "shop/desk/upload.hpp"
#include "store/sqlite.hpp"

namespace service {

struct State;

// The executor's rows in the action table: every action beginning "sync_" and the live desk
// actions.
inline constexpr action::Row kExecutorRows[] = {
    {.name = "sync_", .prefix = true, .executor = true},
    {.name = "send_text", .executor = true, .event = "send_text"},
    {.name = "send_image", .executor = true, .event = "send_image"},
    {.name = "upload_image", .executor = true, .event = "upload_image"},
    {.name = "clear_unread", .executor = true, .event = "clear_unread"},
    {.name = "query_order", .executor = true, .event = "query_order"},
    {.name = "polish", .executor = true, .event = "polish"},
    {.name = "remind", .executor = true, .event = "remind"},
    {.name = "delay", .executor = true, .event = "delay"},
    {.name = "sync_items", .executor = true, .event = "sync_items"},
    {.name = "sync_staff", .executor = true, .event = "sync_staff"},
    {.name = "sync_orders", .executor = true, .event = "sync_orders"},
    {.name = "sync_profile", .executor = true, .event = "sync_profile"},
    {.name = "sync_sessions", .executor = true, .event = "sync_sessions"},
    {.name = "sync_messages", .executor = true, .event = "sync_messages"},
    {.name = "sync_customer", .executor = true, .event = "sync_customer"},
    {.name = "sync_chat_orders", .executor = true, .event = "sync_chat_orders"},
    {.name = "sync_sessions_more", .executor = true, .event = "sync_sessions_more"},
    {.name = "sync_messages_more", .executor = true, .event = "sync_messages_more"},
};

inline constexpr const char* kUnknownAction = "未知操作";
inline constexpr const char* kLiveSendOnly = "真实发送需要选择真实账号";
inline constexpr const char* kDemoSyncLabel = "演示同步";
inline constexpr const char* kDemoSyncDetail = "演示数据已读取；未连接闲鱼";

// Who carries an action out, and what the executor does around it.
enum class Performer {
  kSend,       // sending with the outbox: jar, records and audit row are its own
  kImSync,     // conversation and message sync
  kLiveDesk,   // live desk actions and the chat image upload
  kShopCall,   // the single-call shop actions
  kOrderSync,  // order sync from recent conversations
};

struct ExecutorRow {
  std::string_view action;
  Performer performer;
  std::string_view audit_label;  // empty: no audit row written by the executor
  bool sets_status;              // "AUTH:"/"RISK:" change the shop's status
};

// Every action the executor accepts.
std::span<const ExecutorRow> executor_table();
const ExecutorRow* find_executor_row(std::string_view action);

// Settings of the marketplace calls (tests point them at loopback).
struct ExecutorConfig {
  mtop::Config gateway;
  im::Config im;
  desk::UploadConfig upload;
  // The pause between two header calls of the order sync; empty: the calling thread sleeps.
  std::function<void(std::chrono::milliseconds)> pause;
};

using ActionDone = std::function<void(base::Result<base::json>)>;

// Runs one action. Waiting for the operation lock holds no thread: the action runs on the worker
// that the permit is handed to (or at once on the calling thread when the lock is free), and
// `done` is called on that thread after the lock has been released. `state` must outlive the call.
void run_service_action(State& state, std::string action, base::json payload, ActionDone done,
                        ExecutorConfig config = {});

// The same, blocking the calling thread until the action has run. For callers that run on a
// thread of their own.
base::Result<base::json> run_service_action_blocking(State& state, std::string_view action,
                                                     const base::json& payload, const ExecutorConfig& config = {});

// The action with the operation lock already held by the caller.
base::Result<base::json> run_service_action_locked(const State& state, std::string_view action,
                                                   const base::json& payload, const ExecutorConfig& config);

// The single-call shop actions (`sync_items`, `query_order`, `sync_profile`, `polish`, `remind`,
// `delay`) for a live account, inside the executor.
base::Result<base::json> run_shop_call(const State& state, const ExecutorRow& row, const base::json& payload,
                                       const std::string& account_id, const ExecutorConfig& config);

// One signed gateway call with the shared client ("请求超时或网络不可用，请稍后重试" without one).
base::Result<base::json> gateway_call(const State& state, mtop::CookieJar& jar, std::string_view operation,
                                      const base::json& data, const ExecutorConfig& config);

// Upserts each record under its own `id`, in order; stops at the first failure.
base::Status store_records_by_id(const std::vector<base::json>& records, store::Connection& conn,
                                 std::string_view kind, std::string_view account_id);

// Re-reads the account under the store lock, lets `change` set the fields the caller owns and
// writes it back in the same hold, so that a change made meanwhile by another action survives.
// Returns the record as written.
base::Result<base::json> update_account(const State& state, std::string_view account_id,
                                        const std::function<void(base::json&)>& change);

// The shop's status for a marketplace error text: "expired" for "AUTH:", "risk" for "RISK:".
std::optional<std::string_view> status_for_error(std::string_view error);

}  // namespace service
