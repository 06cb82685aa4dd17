// The buyer-profile helpers shared by the syncs and the live desk actions.
#include "base/clock.hpp"
#include "base/text.hpp"
#include "core/state.hpp"
#include "market/normalize.hpp"
#include "shop/syncs/syncs.hpp"
#include "store/database.hpp"
#include "store/records.hpp"

namespace service {

using base::json;

// A missing member becomes JSON null, so callers can store the result without checking.
json member_or_null(const json& record, std::string_view key) {
  const json* v = base::member(record, key);
  return v ? *v : json(nullptr);
}

// Each call takes the database lock for this one write and releases it on return.
base::Status put_locked(const State& state, std::string_view kind, const std::string& account_id, std::string_view id,
                        const json& record) {
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  return store::put_record(db.conn(), kind, account_id, id, record);
}

// Errors prefixed "AUTH:" or "RISK:" stop a sync; the syncs skip any other failure and go on.
bool ends_sync(std::string_view error) { return error.starts_with("AUTH:") || error.starts_with("RISK:"); }

base::Result<im::Channel> open_channel(const State& state, mtop::CookieJar& jar, std::string_view device_id,
                                       const ExecutorConfig& config) {
  // Without a network client the call fails at once with the network error.
  if (!state.client) return base::fail(std::string(mtop::kNetworkError));
  return im::connect(*state.client, jar, device_id, config.im, config.gateway);
}

base::Result<json> fetch_im_user(const State& state, const json& session, bool is_owner, mtop::CookieJar& jar,
                                 const ExecutorConfig& config) {
  auto value_of = [&](std::string_view key) { return member_or_null(session, key); };
  json data = json::object();
  data["isOwner"] = is_owner;
  data["messageId"] = value_of("lastMessageId");
  data["sessionId"] = value_of("id");
  data["sessionType"] = value_of("sessionType");
  // The shop's own lookup sends type 0; a buyer lookup sends the chat's peerType.
  data["type"] = is_owner ? json(0) : value_of("peerType");
  if (is_owner) {
    // The shop's user id is the "unb" cookie, or empty text when the jar lacks it.
    auto unb = jar.find("unb");
    data["userId"] = unb == jar.end() ? std::string() : unb->second;
  } else {
    data["userId"] = std::string(base::json_text(session, "buyerId"));
  }
  BASE_ASSIGN_OR_RETURN(json answer, gateway_call(state, jar, "im_user", data, config));
  const json* info = base::member(answer, "userInfo");
  // An answer without userInfo gives null rather than an error.
  return info ? *info : json(nullptr);
}

void apply_buyer_profile(json& session, const json& info) {
  const std::string buyer = normalize::text_at(info, {"fishNick", "nick"});
  // An empty name keeps the stored buyer name, and the same holds for the avatar below.
  if (!buyer.empty()) session["buyer"] = buyer;
  const std::string avatar = normalize::sanitize_image_url(normalize::text_at(info, {"logo"}));
  if (!avatar.empty()) session["avatarUrl"] = avatar;
  // Marked refreshed even without a name or picture, so that it is not asked again at once.
  session["profileAt"] = base::now_ms();
  session["profileVersion"] = kProfileVersion;
}

}  // namespace service
