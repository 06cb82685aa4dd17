// The entry of the four IM sync actions, and the message sync: one page of one chat's history,
// and on the first page the buyer's and the shop's profiles and the chat's item header.
#include <array>
#include <optional>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "core/state.hpp"
#include "market/im/normalize.hpp"
#include "market/im/paging.hpp"
#include "market/normalize.hpp"
#include "shop/syncs/syncs.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace service {
namespace {

using base::json;

// Sent as the page size, the fourth element of the list-messages request body.
constexpr std::int64_t kPageSize = 50;
// The four fields apply_buyer_profile sets; only these are copied from the refreshed chat onto the
// stored one.
constexpr std::array<std::string_view, 4> kProfileFields{"buyer", "avatarUrl", "profileAt", "profileVersion"};

// The chat's item header out of a `headinfo` answer.
json session_header(const json& data) {
  // Status is the name of the first button in right.data.btnList, and stays empty when that list
  // is missing or empty.
  std::string status;
  const json* right = base::member(data, "right");
  const json* right_data = right ? base::member(*right, "data") : nullptr;
  const json* buttons = right_data ? base::member(*right_data, "btnList") : nullptr;
  if (buttons && buttons->is_array() && !buttons->empty()) status = base::json_text(buttons->front(), "name");
  // Price, subtitle and location come from the middle section, the image from the left one, its
  // URL passed through sanitize_image_url.
  return json{{"price", normalize::text_at(data, {"middle.data.price"})},
              {"subtitle", normalize::text_at(data, {"middle.data.subTitle"})},
              {"location", normalize::text_at(data, {"middle.data.tips"})},
              {"imageUrl", normalize::sanitize_image_url(normalize::text_at(data, {"left.data.picUrl"}))},
              {"status", status}};
}

base::Result<json> sync_sessions(const State& state, std::string_view action, const std::string& account_id,
                                 mtop::CookieJar& jar, const ExecutorConfig& config) {
  // "sync_sessions_more" asks for the next page of sessions; any other action here asks for the
  // first.
  BASE_ASSIGN_OR_RETURN(std::vector<json> sessions,
                        sync_im_sessions(state, jar, account_id, action == "sync_sessions_more", config));
  // The account is read after the session sync so the page state returned is the one that sync
  // left behind.
  BASE_ASSIGN_OR_RETURN(json account, load_account(state, account_id));
  return json{{"count", sessions.size()}, {"page", member_or_null(account, im::kSessionPageKey)}, {"source", "im"}};
}

struct MessagePage {
  std::vector<json> messages;
  im::Page page;
};

base::Result<MessagePage> fetch_messages(im::Channel& channel, const std::string& account_id,
                                         const std::string& session_id, const json& chat, std::int64_t cursor) {
  // The chat's cid and the cursor go in the body; a chat without a cid sends an empty text.
  json body = json::array({std::string(base::json_text(chat, "cid")), false, cursor, kPageSize, false});
  BASE_ASSIGN_OR_RETURN(json reply, im::request(channel, im::kListMessagesPath, body));
  const json* entries = base::member(reply, "userMessageModels");
  // An answer without a userMessageModels array fails the whole page with kMessagesUnknownShape.
  if (!entries || !entries->is_array()) return base::fail(kMessagesUnknownShape);
  MessagePage out;
  out.messages.reserve(entries->size());
  for (const json& entry : *entries) {
    // One message that fails to normalize fails the page, so nothing of it is stored.
    BASE_ASSIGN_OR_RETURN(json message, im::normalize_message(account_id, session_id, entry));
    out.messages.push_back(std::move(message));
  }
  // The page state is checked only after every message is normalized, against the cursor that was
  // sent.
  BASE_ASSIGN_OR_RETURN(out.page, im::check_page({}, reply, cursor));
  return out;
}

// What the first page refreshes besides the messages.
struct Refresh {
  bool buyer_profile = false;
  std::optional<std::string> owner_avatar;
  std::optional<json> header;
};

// The buyer's and the shop's profiles (single chats only) and the item header. A lost login or a
// demanded check ends the sync; any other failure only skips that refresh.
base::Result<Refresh> refresh_first_page(const State& state, json& chat, const std::string& session_id,
                                         mtop::CookieJar& jar, const ExecutorConfig& config) {
  Refresh refresh;
  // Chats whose userType is 2 get no profile lookup, and so no buyer profile or shop avatar
  // refresh.
  if (base::int_member(chat, "userType") != 2) {
    // Buyer first, then shop; a failure that does not end the sync skips only that one profile.
    for (bool owner : {false, true}) {
      base::Result<json> info = fetch_im_user(state, chat, owner, jar, config);
      if (!info.ok()) {
        if (ends_sync(info.error())) return info.take_error();
        continue;
      }
      if (owner) {
        refresh.owner_avatar = normalize::sanitize_image_url(normalize::text_at(*info, {"logo"}));
      } else {
        // Writes into the caller's chat copy; store_messages later copies only the profile fields
        // from it.
        apply_buyer_profile(chat, *info);
        refresh.buyer_profile = true;
      }
    }
  }
  // The header is asked for only when the chat names an item.
  if (!base::json_text(chat, "itemId").empty()) {
    json data = {{"itemId", member_or_null(chat, "itemId")},
                 {"sessionId", session_id},
                 {"sessionType", member_or_null(chat, "sessionType")}};
    base::Result<json> head = gateway_call(state, jar, "headinfo", data, config);
    // A header failure that does not end the sync leaves header empty, so the stored header is
    // kept.
    if (head.ok())
      refresh.header = session_header(*head);
    else if (ends_sync(head.error()))
      return head.take_error();
  }
  return refresh;
}

// The page, the chat and the account in one transaction. Chat and account are read again inside
// it and only the fields this sync owns are set on them, so that a `read_local`, a rename or any
// other change made while the network was busy survives.
base::Result<json> store_messages(const State& state, const std::string& account_id, const std::string& session_id,
                                  const MessagePage& fetched, const json& refreshed_chat, const Refresh& refresh,
                                  bool more) {
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  return store::with_transaction(db.conn(), [&]() -> base::Result<json> {
    // Messages are stored by id before the chat is updated, inside the same transaction.
    BASE_TRY(store_records_by_id(fetched.messages, db.conn(), store::kind::kMessages, account_id));
    BASE_ASSIGN_OR_RETURN(json chat, store::get_record(db.conn(), store::kind::kSessions, account_id, session_id));
    chat["messagesSyncedAt"] = base::now_ms();
    im::merge_id_list(chat, "recentMessageIds", fetched.messages);
    // replaces_page_state decides, from the more flag and the new page, whether the stored page
    // state is overwritten.
    im::store_page_state(chat, im::kMessagePageKey, fetched.page.next_cursor, fetched.page.has_more,
                         im::replaces_page_state(chat, im::kMessagePageKey, more, fetched.page.has_more,
                                                    fetched.page.next_cursor));
    if (refresh.header) chat["header"] = *refresh.header;
    if (refresh.buyer_profile)
      for (std::string_view key : kProfileFields)
        if (const json* value = base::member(refreshed_chat, key)) chat[std::string(key)] = *value;
    BASE_TRY(store::put_record(db.conn(), store::kind::kSessions, account_id, session_id, chat));
    // The account's avatar changes only when the shop profile was fetched in this sync.
    if (refresh.owner_avatar) {
      BASE_ASSIGN_OR_RETURN(json account, store::get_record(db.conn(), store::kind::kAccounts, account_id, account_id));
      account["avatarUrl"] = *refresh.owner_avatar;
      BASE_TRY(store::put_record(db.conn(), store::kind::kAccounts, account_id, account_id, account));
    }
    // The chat's page state after the update, or null when it has none.
    return member_or_null(chat, im::kMessagePageKey);
  });
}

base::Result<json> sync_messages(const State& state, std::string_view action, const json& payload,
                                 const std::string& account_id, mtop::CookieJar& jar, const ExecutorConfig& config) {
  BASE_ASSIGN_OR_RETURN(std::string session_id, base::required_text(payload, "sessionId", 160));
  json chat;
  {
    // The block releases the database lock before any network call.
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
    BASE_ASSIGN_OR_RETURN(chat, store::get_record(db.conn(), store::kind::kSessions, account_id, session_id));
  }
  // Chats not sourced from the IM sync are refused before any network use.
  if (base::json_text(chat, "source") != "im") return base::fail(kOldCacheSession);
  BASE_ASSIGN_OR_RETURN(json account, load_account(state, account_id));
  const bool more = action == "sync_messages_more";
  BASE_ASSIGN_OR_RETURN(std::optional<std::int64_t> cursor, im::page_cursor(chat, im::kMessagePageKey, more));
  // With no cursor from page_cursor nothing is fetched; the stored page state is returned with
  // count 0.
  if (!cursor) return json{{"count", 0}, {"page", member_or_null(chat, im::kMessagePageKey)}};

  BASE_ASSIGN_OR_RETURN(im::Channel channel, open_channel(state, jar, base::json_text(account, "imDeviceId"), config));
  base::Result<MessagePage> fetched = [&] {
    // The channel is held only for the message fetch; ChannelScope ends with the lambda, before
    // the profile and header calls, which go through the gateway.
    ChannelScope closing(channel);
    return fetch_messages(channel, account_id, session_id, chat, *cursor);
  }();
  if (!fetched.ok()) return fetched.take_error();

  Refresh refresh;
  // Only a first-page sync refreshes profiles and the header; "more" pages store messages alone.
  if (!more) {
    BASE_ASSIGN_OR_RETURN(refresh, refresh_first_page(state, chat, session_id, jar, config));
  }
  BASE_ASSIGN_OR_RETURN(json page, store_messages(state, account_id, session_id, *fetched, chat, refresh, more));
  // count is the number of messages in the fetched page, not the number newly stored.
  return json{{"count", fetched->messages.size()}, {"page", std::move(page)}, {"source", "im"}};
}

}  // namespace

base::Result<json> sync_im_conversations(const State& state, std::string_view action, const json& payload,
                                         const std::string& account_id, mtop::CookieJar& jar,
                                         const ExecutorConfig& config) {
  // Any action other than the two session actions is treated as a message sync.
  if (action == "sync_sessions" || action == "sync_sessions_more")
    return sync_sessions(state, action, account_id, jar, config);
  return sync_messages(state, action, payload, account_id, jar, config);
}

}  // namespace service
