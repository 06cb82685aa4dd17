// The message sync through the executor, against the fake IM and the fake gateway.
#include <gtest/gtest.h>

#include <future>

#include "../chat_support.hpp"

namespace shoptest {
namespace {

using fakes::FakeGateway;
using fakes::ImServer;

// Kept as a std::string because requests_to and on_path are called with one.
const std::string kHistory(im::kListMessagesPath);

TEST_F(ChatTest, FirstPageStoresMessagesProfilesAndHeader) {
  add_shop();
  // m1 is already recent and the header is stale, so the sync must merge the id list without
  // repeating m1 and must replace the header.
  add_chat("101", {{"recentMessageIds", {"m1"}}, {"header", {{"price", "旧"}}}});
  history(message_page(
      {history_entry("m1", "在吗"), history_entry("m2", "可以租吗"), history_entry("m3", "好的", kOwn)}, true, 800));
  auto r = sync("sync_messages", {{"sessionId", "101"}});
  ASSERT_TRUE(r.ok()) << r.error();
  // The numeric cursor 800 is stored and returned as the text "800".
  EXPECT_EQ(r->dump(), R"({"count":3,"page":{"hasMore":true,"nextCursor":"800"},"source":"im"})");

  auto requests = im.requests_to(kHistory);
  ASSERT_EQ(requests.size(), 1u);
  // The conversation id gets the "@goofish" suffix and the first page starts at the first cursor,
  // 50 entries at a time.
  EXPECT_EQ(requests[0]["body"], json::array({"101@goofish", false, im::kFirstCursor, 50, false}));
  EXPECT_EQ(gateway.calls_to("im_token")[0].data()["deviceId"], "dev-1");

  for (const char* id : {"m1", "m2", "m3"}) EXPECT_TRUE(find(store::kind::kMessages, kLive, id).has_value()) << id;
  EXPECT_EQ(find(store::kind::kMessages, kLive, "m3")->at("mine"), true);
  const json chat = *session("101");
  // m1 keeps its place and m2 and m3 follow in page order, with no duplicate.
  EXPECT_EQ(chat["recentMessageIds"], json::array({"m1", "m2", "m3"}));
  EXPECT_EQ(chat["messagesSyncedAt"], kNow);
  EXPECT_EQ(chat["buyer"], "买家9001");
  EXPECT_EQ(chat["profileVersion"], 2);
  EXPECT_EQ(
      chat["header"].dump(),
      R"({"imageUrl":"https://img.alicdn.com/item/1.jpg","location":"广州","price":"¥99","status":"去发货","subtitle":"押金 500"})");
  // The owner's profile call fills the account's avatar.
  EXPECT_EQ(account()["avatarUrl"], "https://img.alicdn.com/avatar/shop-2200123.png");

  // Buyer then owner, the owner asked for by the jar's user number.
  auto users = gateway.calls_to("im_user");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].data()["isOwner"], false);
  EXPECT_EQ(users[1].data().dump(),
            R"({"isOwner":true,"messageId":"last-101","sessionId":"101","sessionType":1,"type":0,"userId":"2200123"})");
  EXPECT_EQ(gateway.calls_to("headinfo")[0].data().dump(), R"({"itemId":"7001","sessionId":"101","sessionType":1})");
  EXPECT_EQ(audit()[0]["action"], "更新最近消息");
  EXPECT_EQ(audit()[0]["status"], "success");

  // The older page continues from the stored cursor and refreshes nothing else.
  history(message_page({history_entry("m0", "早")}, false, 0), 800);
  auto older = sync("sync_messages_more", {{"sessionId", "101"}});
  ASSERT_TRUE(older.ok()) << older.error();
  EXPECT_EQ(older->dump(), R"({"count":1,"page":{"hasMore":false,"nextCursor":"0"},"source":"im"})");
  // Both counts are unchanged: loading older messages makes no profile or header call.
  EXPECT_EQ(gateway.calls_to("im_user").size(), 2u);
  EXPECT_EQ(gateway.calls_to("headinfo").size(), 1u);
  // Older messages are appended after the ones already listed.
  EXPECT_EQ(session("101")->at("recentMessageIds"), json::array({"m1", "m2", "m3", "m0"}));
  // And once the history is complete, no connection at all.
  const int connections = im.connections();
  // The answer has no "source" field here because nothing was fetched.
  EXPECT_EQ(text_of(sync("sync_messages_more", {{"sessionId", "101"}})),
            R"({"count":0,"page":{"hasMore":false,"nextCursor":"0"}})");
  EXPECT_EQ(im.connections(), connections);
}

// A history read to its end, or paged down to a cursor, pages again from a refresh that finds more
// than one page of new messages, and "load older" lists the messages between.
TEST_F(ChatTest, ARefreshPastTheStoredCursorListsTheMessagesBetween) {
  const json complete{{"hasMore", false}, {"nextCursor", "0"}};
  const json partway{{"hasMore", true}, {"nextCursor", "300"}};
  for (const json& stored : {complete, partway}) {
    SCOPED_TRACE(stored.dump());
    // Each case starts from an empty table, so the previous case's chat and messages are gone.
    exec("DELETE FROM records");
    add_shop();
    add_chat("101", {{"messagePage", stored}});
    // The refresh's page goes on at 900, which is above the stored cursor 300 and past a history
    // that was complete.
    history(message_page({history_entry("m9", "新的")}, true, 900));
    auto r = sync("sync_messages", {{"sessionId", "101"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump(), R"({"count":1,"page":{"hasMore":true,"nextCursor":"900"},"source":"im"})");
    // The page served at 900 ends at 300, the point where the stored paging had reached.
    history(message_page({history_entry("m8", "中间")}, true, 300), 900);
    auto older = sync("sync_messages_more", {{"sessionId", "101"}});
    ASSERT_TRUE(older.ok()) << older.error();
    EXPECT_EQ(older->dump(), R"({"count":1,"page":{"hasMore":true,"nextCursor":"300"},"source":"im"})");
    EXPECT_TRUE(find(store::kind::kMessages, kLive, "m8").has_value());
    auto requests = im.requests_to(kHistory);
    ASSERT_GE(requests.size(), 2u);
    // Loading older starts from the refreshed page's cursor 900, not from the stored 300 or 0.
    EXPECT_EQ(requests.back()["body"], json::array({"101@goofish", false, 900, 50, false}));
  }
}

TEST_F(ChatTest, RefusedMessageSyncsStoreNothing) {
  struct Case {
    std::string name;
    json chat;  // the stored chat's fields
    // A null page also means no IM connection is expected in this case.
    json page;  // null: the fake IM is not asked
    std::string error;
  } cases[] = {
      {"a chat from the old cache", {{"source", "cache"}}, nullptr, "此会话来自旧缓存，请先更新最近会话列表"},
      {"a chat without source", {{"source", nullptr}}, nullptr, "此会话来自旧缓存，请先更新最近会话列表"},
      {"one entry without id", json::object(),
       message_page({history_entry("m2", "a"), history_entry("", "b"), history_entry("m4", "c")}), "消息缺少编号"},
      {"no message list", json::object(), json{{"hasMore", false}}, "消息结构待适配"},
      {"no paging state", json::object(), json{{"userMessageModels", json::array()}}, "分页状态缺失，请重试更新"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM records");
    add_shop();
    add_chat("101", c.chat);
    const int connections = im.connections();
    if (!c.page.is_null()) history(c.page);
    EXPECT_EQ(text_of(sync("sync_messages", {{"sessionId", "101"}})), c.error);
    // Chats from the old cache are refused before any connection is made; the other cases connect
    // exactly once.
    EXPECT_EQ(im.connections(), connections + (c.page.is_null() ? 0 : 1));
    EXPECT_TRUE(all(store::kind::kMessages).empty());
    // No paging state is written when the sync is refused.
    EXPECT_FALSE(session("101")->contains("messagePage"));
    // The same error text is also stored on the account.
    EXPECT_EQ(account()["chatError"], c.error);
  }
  // None of the refusals got as far as profile calls.
  EXPECT_TRUE(gateway.calls_to("im_user").empty());
}

TEST_F(ChatTest, HeaderAndProfileFailuresOnlyEndTheSyncForALostLogin) {
  add_shop({{"avatarUrl", "https://img.alicdn.com/avatar/old.png"}});
  const json old_header = {{"price", "旧"}};
  add_chat("101", {{"header", old_header}});
  history(message_page({history_entry("m2", "a")}));

  // A network failure of the header keeps the old one; an owner without logo empties the avatar.
  gateway.on("headinfo",
             [](const fakes::GatewayCall&) { return FakeGateway::answer({"SUCCESS::ok"}, json::object(), {}, 503); });
  // The owner's answer has a nick but no logo, and the buyer's profile fails with 502.
  gateway.on("im_user", [](const fakes::GatewayCall& c) {
    if (c.data()["isOwner"] == true)
      return FakeGateway::answer({"SUCCESS::ok"}, json{{"userInfo", {{"nick", "店主"}}}});
    return FakeGateway::answer({"SUCCESS::ok"}, json::object(), {}, 502);
  });
  ASSERT_TRUE(sync("sync_messages", {{"sessionId", "101"}}).ok());
  EXPECT_EQ(session("101")->at("header"), old_header);
  EXPECT_FALSE(session("101")->contains("profileVersion")) << "the failed buyer profile is skipped";
  // The missing logo clears the old avatar rather than keeping it.
  EXPECT_EQ(account()["avatarUrl"], "");
  EXPECT_TRUE(find(store::kind::kMessages, kLive, "m2").has_value());

  // A lost login on the header fails the action and stores no message.
  exec("DELETE FROM records WHERE kind='messages'");
  gateway.on("headinfo",
             [](const fakes::GatewayCall&) { return FakeGateway::answer({"FAIL_SYS_SESSION_EXPIRED::过期"}); });
  EXPECT_EQ(text_of(sync("sync_messages", {{"sessionId", "101"}})), "AUTH: 登录已过期，请重新登录账号");
  EXPECT_TRUE(all(store::kind::kMessages).empty());
  // The failed run also leaves the stored header as it was.
  EXPECT_EQ(session("101")->at("header"), old_header);
}

TEST_F(ChatTest, GroupChatSkipsProfilesButRefreshesItsHeader) {
  add_shop();
  // userType 2 marks a group chat.
  add_chat("101", {{"userType", 2}});
  history(message_page({history_entry("m2", "a")}));
  ASSERT_TRUE(sync("sync_messages", {{"sessionId", "101"}}).ok());
  EXPECT_TRUE(gateway.calls_to("im_user").empty());
  EXPECT_EQ(session("101")->at("header")["price"], "¥99");
}

TEST_F(ChatTest, LostImLoginMarksTheShopExpiredAndStillSavesTheJar) {
  add_shop();
  add_chat("101");
  // The token answer also sets a new token cookie, fresh_9.
  gateway.on("im_token", [](const fakes::GatewayCall&) {
    return FakeGateway::answer({"SUCCESS::ok"}, json{{"accessToken", "t"}}, {"_m_h5_tk=fresh_9; Path=/"});
  });
  // The history request gets a 401 from the IM channel.
  im.on_path(kHistory, [](const json& f, int) { return std::vector{ImServer::reply(f, 401)}; });
  const std::string error = "AUTH: 聊天登录失效，请重新验证账号";
  EXPECT_EQ(text_of(sync("sync_messages", {{"sessionId", "101"}})), error);
  const json a = account();
  // Losing the IM login marks the account expired; compare the gateway's session-expired answer in
  // the order sync, which leaves the status online.
  EXPECT_EQ(a["status"], "expired");
  EXPECT_EQ(a["chatError"], error);
  // The cookie from the token call is saved even though the sync failed.
  EXPECT_EQ(stored_token(kLive), "fresh_9");
  const json row = audit()[0];
  EXPECT_EQ(row["action"], "更新最近消息");
  EXPECT_EQ(row["status"], "failed");
  EXPECT_EQ(row["detail"], error);
}

// A rename and a `read_local` made while the IM is slow survive the syncs that read the account
// and the chat before the network.
TEST_F(ChatTest, ChangesMadeDuringASyncSurviveIt) {
  add_shop();
  add_chat("101", {{"unread", 4}});
  newest_page(conversation_page({conversation("102", "9002")}));
  history(message_page({history_entry("m2", "a")}));
  for (const std::string& action : {std::string("sync_messages"), std::string("sync_sessions")}) {
    SCOPED_TRACE(action);
    // read_local in the previous iteration set unread to 0, so it is put back to 4.
    exec("UPDATE records SET body=json_set(body,'$.unread',4) WHERE kind='sessions' AND id='101'");
    Gate gate;
    std::promise<void> stalled;
    const std::string path(action == "sync_messages" ? im::kListMessagesPath : im::kListNewestPath);
    // The handler says it has been reached, waits for the gate, then removes itself so later
    // requests get the default answer, and answers this one normally.
    im.on_path(path, [&](const json& f, int) {
      stalled.set_value();
      gate.wait();
      im.on_path(path, {});
      return im.default_answer(f);
    });
    // The sync runs on another thread; running.get() below waits for it to finish.
    auto running = std::async(std::launch::async, [&] { return sync(action, {{"sessionId", "101"}}); });
    // By now the sync has read the account and the chat and is blocked in the network call.
    stalled.get_future().wait();
    const std::string name = "改名 " + action;
    ASSERT_TRUE(local("account_rename", {{"accountId", kLive}, {"name", name}}).ok());
    ASSERT_TRUE(local("read_local", {{"accountId", kLive}, {"sessionId", "101"}}).ok());
    // Releases the stalled handler only after both local changes are committed.
    gate.open();
    auto r = running.get();
    ASSERT_TRUE(r.ok()) << r.error();
    // The sync's own writes have not put back the name or unread count it read before the stall.
    EXPECT_EQ(account()["name"], name);
    EXPECT_EQ(session("101")->at("unread"), 0);
  }
  EXPECT_TRUE(find(store::kind::kMessages, kLive, "m2").has_value());
  // The session sync leaves only 102, the one conversation on its newest page.
  EXPECT_EQ(account()["sessionIds"], json::array({"102"}));
}

}  // namespace
}  // namespace shoptest
