/*
 * Dispatches the chat desk's live actions by exact name. Staff, unread, customer and order syncs
 * call the marketplace through service::gateway_call with the lent jar and then write what came
 * back to the store. Conversations are read through load_session, whose lock guard ends when it
 * returns, so no gateway call runs while the store is locked. The order sync feeds the
 * trade-header answer to collect_order_ids, whose set removes duplicate order numbers before each
 * is fetched, normalized and stored. The image upload reads the conversation only to check it,
 * then hands the payload to upload_chat_image.
 */
#include "shop/desk/live_desk.hpp"

#include "base/ascii.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "core/state.hpp"
#include "market/im/send.hpp"
#include "market/normalize.hpp"
#include "shop/desk/upload.hpp"
#include "shop/syncs/syncs.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace desk {
namespace {

using base::json;
using service::State;

// The conversation a payload names; the store lock is released before any network call.
base::Result<json> load_session(const State& state, const std::string& account_id, const std::string& session_id) {
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state));
  return store::get_record(db.conn(), store::kind::kSessions, account_id, session_id);
}

base::Result<json> sync_staff(const State& state, const std::string& account_id, mtop::CookieJar& jar,
                              const service::ExecutorConfig& config) {
  BASE_ASSIGN_OR_RETURN(json data,
                        service::gateway_call(state, jar, "staff", json{{"openSearchLiveStatus", true}}, config));
  // Keyed by the account id both as owner and as record id, so each sync replaces the shop's one
  // stored staff list.
  json record = {{"id", account_id}, {"accountId", account_id}, {"data", data}, {"updatedAt", base::now_ms()}};
  BASE_TRY(service::put_locked(state, store::kind::kStaff, account_id, account_id, record));
  return data;
}

base::Result<json> clear_unread(const State& state, const std::string& account_id, mtop::CookieJar& jar,
                                const service::ExecutorConfig& config) {
  // Both marketplace calls finish before anything local changes; if either fails its error returns
  // and the stored unread counts stay as they were.
  BASE_TRY(service::gateway_call(state, jar, "clear_unread", json::object(), config));
  BASE_TRY(service::gateway_call(state, jar, "clear_system_unread", json::object(), config));
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state));
  // All of the shop's conversations or none: a failed write leaves no half-cleared desk.
  BASE_TRY(store::with_transaction(db.conn(), [&]() -> base::Status {
    // list_records returns the stored conversations of every shop, so the accountId test below
    // keeps the change to this shop.
    BASE_ASSIGN_OR_RETURN(std::vector<json> sessions, store::list_records(db.conn(), store::kind::kSessions));
    for (json& session : sessions) {
      if (base::json_text(session, "accountId") != account_id) continue;
      // Only the counter changes; the rest of the stored conversation is written back as read.
      session["unread"] = 0;
      BASE_TRY(
          store::put_record(db.conn(), store::kind::kSessions, account_id, base::json_text(session, "id"), session));
    }
    return base::ok();
  }));
  return json{{"ok", true}};
}

base::Result<json> sync_customer(const State& state, const json& payload, const std::string& account_id,
                                 mtop::CookieJar& jar, const service::ExecutorConfig& config) {
  BASE_ASSIGN_OR_RETURN(std::string session_id, base::required_text(payload, "sessionId", 160));
  BASE_ASSIGN_OR_RETURN(json session, load_session(state, account_id, session_id));
  // The buyer comes from the stored conversation, not from the payload; a conversation without a
  // buyerId of at most 100 characters fails here, before any network call.
  BASE_ASSIGN_OR_RETURN(std::string buyer_id, base::required_text(session, "buyerId", 100));
  BASE_ASSIGN_OR_RETURN(
      json data, service::gateway_call(state, jar, "customer", json{{"self", "false"}, {"userId", buyer_id}}, config));
  json record = {{"id", buyer_id}, {"accountId", account_id}, {"data", data}, {"updatedAt", base::now_ms()}};
  BASE_TRY(service::put_locked(state, store::kind::kCustomerProfiles, account_id, buyer_id, record));
  return data;
}

base::Result<json> sync_chat_orders(const State& state, const json& payload, const std::string& account_id,
                                    mtop::CookieJar& jar, const service::ExecutorConfig& config) {
  BASE_ASSIGN_OR_RETURN(std::string session_id, base::required_text(payload, "sessionId", 160));
  BASE_ASSIGN_OR_RETURN(json session, load_session(state, account_id, session_id));
  BASE_ASSIGN_OR_RETURN(std::string item_id, base::required_text(session, "itemId", 100));
  // A conversation without sessionType sends null for it rather than failing; only itemId is
  // required.
  json head_data = {
      {"itemId", item_id}, {"sessionId", session_id}, {"sessionType", service::member_or_null(session, "sessionType")}};
  BASE_ASSIGN_OR_RETURN(json head, service::gateway_call(state, jar, "headinfo", head_data, config));
  // The set sorts the numbers as text and drops duplicates, so an order named under several keys
  // is fetched once and the cap below keeps the first numbers in text order.
  std::set<std::string> ids;
  collect_order_ids(head, ids);
  std::size_t count = 0;
  for (const std::string& order_id : ids) {
    // The check comes before the call, so 25 collected numbers give exactly 20 lookups and a count
    // of 20.
    if (count == kMaxChatOrders) break;
    BASE_ASSIGN_OR_RETURN(
        json answer,
        service::gateway_call(state, jar, "order", json{{"fishAdCode", "440106"}, {"tid", order_id}}, config));
    BASE_ASSIGN_OR_RETURN(json order, normalize::normalize_order(account_id, order_id, answer));
    order["sessionId"] = session_id;
    order["peerId"] = service::member_or_null(session, "buyerId");
    // Each order is written as soon as it is fetched, so a failure at the fifth order returns the
    // error while the first four stay stored.
    BASE_TRY(service::put_locked(state, store::kind::kOrders, account_id, order_id, order));
    ++count;
  }
  // The notice is empty whenever at least one order was stored.
  return json{{"count", count}, {"notice", count == 0 ? kNoChatOrder : ""}};
}

// The conversation must be one a message could be sent to; the built request is only a check.
base::Result<json> upload_image(const State& state, const json& payload, const std::string& account_id,
                                mtop::CookieJar& jar, const service::ExecutorConfig& config) {
  BASE_ASSIGN_OR_RETURN(std::string session_id, base::required_text(payload, "sessionId", 160));
  BASE_ASSIGN_OR_RETURN(json session, load_session(state, account_id, session_id));
  // Only a failure of the built request matters: a conversation a text send could not address
  // refuses the upload before any picture data is decoded.
  BASE_TRY(im::build_text_send_request(account_id, session, kUploadCheckText, kUploadCheckRequestId));
  // The client pointer may be null; upload_chat_image then fails without any network call.
  return upload_chat_image(state.client.get(), jar, payload, config.gateway.web_origin, config.upload);
}

// Exact, case-sensitive key names.
bool is_order_key(std::string_view key) { return key == "orderId" || key == "bizOrderId" || key == "tradeId"; }

}  // namespace

// Arrays and objects are searched at every depth; scalars under other keys are ignored. Example:
// {"list":[{"tradeId":1234567890},{"orderId":"123"}]} adds "1234567890", while "123" is too short.
void collect_order_ids(const json& value, std::set<std::string>& ids) {
  if (value.is_array()) {
    for (const json& element : value) collect_order_ids(element, ids);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, member] : value.items()) {
    if (!is_order_key(key)) {
      collect_order_ids(member, ids);
      continue;
    }
    std::string text;
    if (member.is_string()) {
      text = member.get<std::string>();
    } else {
      // A number is kept in its JSON text, so 1234567890 qualifies, but -1234567890 or 12.5
      // carries a non-digit and is dropped; a value that cannot be dumped is skipped.
      auto dumped = base::dump(member);
      if (!dumped.ok()) continue;
      text = std::move(*dumped);
    }
    // At least 10 characters, all ASCII digits; an empty string fails the length test.
    if (text.size() >= 10 && base::all_digits(text)) ids.insert(std::move(text));
  }
}

// sync_staff and clear_unread never read the payload; an unmatched name fails with
// kUnknownLiveDeskAction.
base::Result<json> run_live_desk_action(const State& state, std::string_view action, const json& payload,
                                        const std::string& account_id, mtop::CookieJar& jar,
                                        const service::ExecutorConfig& config) {
  if (action == "sync_staff") return sync_staff(state, account_id, jar, config);
  if (action == "clear_unread") return clear_unread(state, account_id, jar, config);
  if (action == "sync_customer") return sync_customer(state, payload, account_id, jar, config);
  if (action == "sync_chat_orders") return sync_chat_orders(state, payload, account_id, jar, config);
  if (action == "upload_image") return upload_image(state, payload, account_id, jar, config);
  return base::fail(kUnknownLiveDeskAction);
}

}  // namespace desk
