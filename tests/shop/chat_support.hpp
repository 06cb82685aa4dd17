#pragma once
// The shop fixture with the fake IM beside the fake gateway: the gateway answers the chat
// operations from small fixtures, the IM channel connects through the real token call, and small
// builders make conversation and history entries as the IM writes them.
#include <chrono>
#include <string>
#include <vector>

#include "fakes/im_server.hpp"
#include "market/im/channel.hpp"
#include "market/im/paging.hpp"
#include "shop/syncs/syncs.hpp"
#include "support.hpp"

namespace shoptest {

using namespace std::chrono_literals;

inline constexpr const char* kOwn = "2200123";  // the user number of kLive

// One conversation entry of `userConvs`: a single chat of `buyer` about the shop's item, or a
// group. `ext` adds to (or replaces) the conversation's extension.
inline json conversation(const std::string& id, const std::string& buyer, json ext = json::object(),
                         bool group = false) {
  json extension = {{"itemId", "7001"}, {"itemSellerId", kOwn}, {"title", "买家" + buyer}};
  extension.update(ext);
  json conv = {{"cid", id + "@goofish"},
               {"bizType", "1"},
               {"pairFirst", std::string(kOwn) + "@goofish"},
               {"pairSecond", buyer + "@goofish"},
               {"extension", extension}};
  json user = {{"visible", 1},
               {"redPoint", 2},
               {"modifyTime", kNow - 1000},
               {"topRank", 0},
               {"lastMessage", {{"message", {{"messageId", "last-" + id}, {"createAt", kNow - 1000}}}}}};
  user[group ? "groupChatConversation" : "singleChatConversation"] = conv;
  json entry = {{"type", group ? 2 : 1}};
  entry[group ? "groupChatUserConversation" : "singleChatUserConversation"] = user;
  return entry;
}

inline json conversation_page(std::vector<json> entries, bool has_more = false, std::int64_t next = 0) {
  return {{"hasMore", has_more}, {"nextCursor", next}, {"userConvs", entries}};
}

// One history entry of `userMessageModels`.
inline json history_entry(const std::string& id, const std::string& text, const std::string& sender = "9001") {
  json message = {{"createAt", kNow - 500},
                  {"sender", {{"uid", sender + "@goofish"}}},
                  {"content", {{"custom", {{"summary", text}}}}}};
  if (!id.empty()) message["messageId"] = id;
  return {{"message", message}, {"readStatus", 1}};
}

inline json message_page(std::vector<json> entries, bool has_more = false, std::int64_t next = 0) {
  return {{"hasMore", has_more}, {"nextCursor", next}, {"userMessageModels", entries}};
}

class ChatTest : public ShopTest {
 protected:
  ChatTest() : im(im_options()) {
    config.im.endpoint = im.url();
    config.im.web_origin = fakes::FakeGateway::kOrigin;
    config.im.app_key = "0123456789abcdef0123456789abcdef";
    config.im.connect_timeout = 3s;
    config.im.reply_timeout = 3s;
    config.pause = [this](std::chrono::milliseconds d) { pauses.push_back(d); };
    gateway.serve_chat_fixtures();
    im.set_body(std::string(im::kListTopPath), conversation_page({}));
  }

  static fakes::ImServer::Options im_options() {
    fakes::ImServer::Options o;
    o.origin = fakes::FakeGateway::kOrigin;
    return o;
  }

  void newest_page(json page) { im.set_page(std::string(im::kListNewestPath), im::kFirstCursor, std::move(page)); }
  void pinned(std::vector<json> entries) {
    im.set_body(std::string(im::kListTopPath), conversation_page(std::move(entries)));
  }
  void history(json page, std::int64_t cursor = im::kFirstCursor) {
    im.set_page(std::string(im::kListMessagesPath), cursor, std::move(page));
  }

  // A live shop with a device id, so that the first write of a sync is its transaction.
  void add_shop(json extra = json::object()) {
    json fields = {{"imDeviceId", "dev-1"}};
    fields.update(extra);
    add_live(kLive, fields);
  }
  // A conversation obtained from the IM, as the session sync stores it.
  void add_chat(const std::string& id, json extra = json::object()) {
    json fields = {{"source", "im"},   {"cid", id + "@goofish"}, {"buyerId", "9001"}, {"itemId", "7001"},
                   {"sessionType", 1}, {"userType", 0},          {"peerType", 0},     {"lastMessageId", "last-" + id}};
    fields.update(extra);
    add_session(kLive, id, fields);
  }
  json account() { return *find(store::kind::kAccounts, kLive, kLive); }
  std::optional<json> session(const std::string& id) { return find(store::kind::kSessions, kLive, id); }

  base::Result<json> sync(std::string_view action, json payload = json::object()) {
    payload["accountId"] = kLive;
    return live(action, payload);
  }

  void TearDown() override {
    ShopTest::TearDown();
    EXPECT_TRUE(im.every_connection_closed()) << "a channel ended without the client's Close frame";
  }

  fakes::ImServer im;
  std::vector<std::chrono::milliseconds> pauses;
};

}  // namespace shoptest
